// The window layer in this process: dialogs from a resource, their command tables, modal
// runs, a frame around a client dialog, the application's loop, the input dialog.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/modal_steps_win.h"
#include "tests/window/window_test_ids.h"
#include "window/application.h"
#include "window/dialog.h"
#include "window/frame_window.h"
#include "window/input_dialog.h"

namespace {

// Writes down in calls, in order, the commands its table gets and the times CanClose is asked, so
// that a test compares the whole sequence at once. allowClose is the answer CanClose gives, and a
// test may change it while the dialog runs.
class BaseDialog : public TDialog {
  public:
    explicit BaseDialog(TWindow* parent) : TDialog(parent, IDD_TEST) {
        OnCommand(IDC_TEST_BUTTON, [this](int) { calls.push_back("base button"); });
        OnCommand(IDC_TEST_OTHER, [this](int) { calls.push_back("base other"); });
    }
    std::vector<std::string> calls;
    bool allowClose = true;
    int setups = 0;

  protected:
    // The text gives a step inside the running dialog something to read back, which proves that
    // setup came first; the count proves that it ran once.
    void SetupWindow() override {
        ++setups;
        SetItemText(IDC_TEST_EDIT, "set up");
    }
    bool CanClose() override {
        calls.push_back("can close");
        return allowClose;
    }
};

class DerivedDialog : public BaseDialog {
  public:
    explicit DerivedDialog(TWindow* parent) : BaseDialog(parent) {
        // The base constructor has already entered this id in its own table, so the two handlers
        // compete and the test can tell which one is found.
        OnCommand(IDC_TEST_BUTTON, [this](int) { calls.push_back("derived button"); });
        // A range of ids from 201 on shares one handler, which gets the id that came: CM_TEST_MENU
        // + 3 gives "menu 204".
        OnCommand(CM_TEST_MENU, CM_TEST_MENU + 9,
                  [this](int id) { calls.push_back("menu " + std::to_string(id)); });
    }
};

TEST(Dialog, ADerivedTableIsSearchedBeforeItsBase) {
    DerivedDialog dialog(nullptr);
    // The steps are handed over before Execute, which returns only once the dialog has ended. They
    // ask for Handle() when they run, as there is no window yet at this point.
    RunSoon([&] {
        HWND window = dialog.Handle();
        Command(window, IDC_TEST_BUTTON);
        Command(window, IDC_TEST_OTHER);
        Command(window, CM_TEST_MENU + 3);
        Command(window, 999);  // in no table: ignored
        Command(window, IDCANCEL);
    });
    EXPECT_EQ(dialog.Execute(), IDCANCEL);
    // Neither 999 nor IDCANCEL leaves an entry, so cancelling must not ask CanClose.
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"derived button", "base other", "menu 204"}));
    EXPECT_EQ(dialog.Handle(), nullptr);
}

TEST(Dialog, OkAsksCanCloseAndSetupRunsBeforeTheDialogShows) {
    BaseDialog dialog(nullptr);
    dialog.allowClose = false;
    std::string seen;
    RunSoon([&] {
        seen = dialog.ItemText(IDC_TEST_EDIT);
        // The dialog must survive this refusal, or the second IDOK would find no window and calls
        // would hold one entry instead of two.
        Command(dialog.Handle(), IDOK);  // refused
        dialog.allowClose = true;
        Command(dialog.Handle(), IDOK);
    });
    EXPECT_EQ(dialog.Execute(), IDOK);
    EXPECT_EQ(seen, "set up");
    EXPECT_EQ(dialog.setups, 1);
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"can close", "can close"}));
}

TEST(Dialog, CloseFromTheSystemMenuActsAsCancel) {
    BaseDialog dialog(nullptr);
    RunSoon([&] { PostMessageA(dialog.Handle(), WM_CLOSE, 0, 0); });
    EXPECT_EQ(dialog.Execute(), IDCANCEL);
}

// Answers a message of its own and colours its statics.
class AnsweringDialog : public TDialog {
  public:
    static constexpr UINT Question = WM_APP + 1;
    AnsweringDialog() : TDialog(nullptr, IDD_TEST) {}
    // A stock brush belongs to the system, so the dialog need not delete it.
    HBRUSH brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));

    // A value returned here is the message's result; whatever this class does not answer goes on
    // to TDialog.
    std::optional<LRESULT> WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == Question) {
            return 42 + static_cast<LRESULT>(wParam);
        }
        if (msg == WM_CTLCOLORSTATIC) {
            return reinterpret_cast<LRESULT>(brush);
        }
        return TDialog::WindowProc(msg, wParam, lParam);
    }
};

// A Windows dialog procedure hands most results back through DWLP_MSGRESULT, but returns the brush
// of a WM_CTLCOLOR message directly. The test sends one message of each kind, as both must reach
// the sender.
TEST(Dialog, MessagesAnsweredByADialogReturnTheirResults) {
    AnsweringDialog dialog;
    LRESULT answer = 0;
    LRESULT colour = 0;
    RunSoon([&] {
        answer = SendMessageA(dialog.Handle(), AnsweringDialog::Question, 1, 0);
        colour = SendMessageA(dialog.Handle(), WM_CTLCOLORSTATIC, 0, 0);
        Command(dialog.Handle(), IDCANCEL);
    });
    EXPECT_EQ(dialog.Execute(), IDCANCEL);
    // 42 plus the wParam of 1: the full number comes back, not just a TRUE for "handled".
    EXPECT_EQ(answer, 43);
    EXPECT_EQ(colour, reinterpret_cast<LRESULT>(dialog.brush));
}

TEST(Dialog, AMissingResourceFailsToRun) {
    TDialog dialog(nullptr, 4321);
    EXPECT_EQ(dialog.Execute(), -1);
    EXPECT_FALSE(dialog.CreateAsChild(nullptr));
}

TEST(FrameWindow, HostsItsClientFitsItAndAsksItBeforeClosing) {
    auto client = std::make_unique<DerivedDialog>(nullptr);
    // Taken before the move, because the frame then owns the client. The test still reads the
    // dialog through it after the window has closed, while frame is alive.
    DerivedDialog* dialog = client.get();
    TFrameWindow frame("Window Layer Test", std::move(client), true);
    // Set before Create, so that the window is made with this style; the check of GWL_STYLE below
    // relies on it.
    frame.style = WS_OVERLAPPEDWINDOW & ~static_cast<DWORD>(WS_MAXIMIZEBOX | WS_THICKFRAME);
    frame.AssignMenu(IDM_TEST);
    ASSERT_TRUE(frame.Create(SW_SHOWNORMAL));

    HWND window = frame.Handle();
    ASSERT_NE(GetMenu(window), nullptr);
    EXPECT_EQ(GetParent(dialog->Handle()), window);
    // WS_DLGFRAME is also one of the two bits of WS_CAPTION, so a clear bit rules out a title bar
    // inside the frame too.
    EXPECT_EQ(GetWindowLongPtrA(dialog->Handle(), GWL_STYLE) & WS_DLGFRAME, 0);
    RECT inner{};
    RECT area{};
    GetWindowRect(dialog->Handle(), &inner);
    GetClientRect(window, &area);
    // The dialog's rectangle is in screen coordinates, so its size is a difference; a client area
    // starts at 0,0, so its right and bottom are its size already.
    EXPECT_EQ(area.right, inner.right - inner.left);
    EXPECT_EQ(area.bottom, inner.bottom - inner.top);
    EXPECT_EQ(GetWindowLongPtrA(window, GWL_STYLE) & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0);

    Command(window, CM_TEST_MENU);  // a menu command reaches the client's table
    dialog->allowClose = false;
    // Sent, not posted: the close has been dealt with when the call returns, and IsWindow can be
    // checked at once.
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(window));
    dialog->allowClose = true;
    SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(frame.Handle(), nullptr);
    EXPECT_EQ(dialog->Handle(), nullptr);
    EXPECT_EQ(dialog->calls, (std::vector<std::string>{"menu 201", "can close", "can close"}));
    // Closing this frame leaves a WM_QUIT for the thread. Taking it out is part of the check and
    // also keeps it from ending the message loop of a later test.
    MSG quit{};
    EXPECT_TRUE(PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
}

class TestApplication : public TApplication {
  public:
    bool makeWindow = true;
    int hookCalls = 0;

  protected:
    // With makeWindow false no main window is set, which is the case of an application that has
    // nothing to run.
    void InitMainWindow() override {
        ++hookCalls;
        if (makeWindow) {
            SetMainWindow(std::make_unique<TFrameWindow>(
                "Application Test", std::make_unique<BaseDialog>(nullptr), true));
        }
    }
};

TEST(Application, RunsTheLoopUntilTheMainWindowCloses) {
    TestApplication app;
    RunSoon([&] { PostMessageA(app.MainWindow()->Handle(), WM_CLOSE, 0, 0); });
    EXPECT_EQ(app.Run(SW_SHOWNORMAL), 0);
    EXPECT_EQ(app.hookCalls, 1);

    TestApplication empty;
    empty.makeWindow = false;
    // Without a main window Run must come back with 1 instead of waiting in a loop that no window
    // would end.
    EXPECT_EQ(empty.Run(SW_SHOWNORMAL), 1);
}

TEST(InputDialog, ReturnsTheEnteredTextOnOkOnly) {
    TInputDialog ok(nullptr, "Find", "Text to find:", "start", 10);
    RunSoon([&] {
        HWND edit = GetDlgItem(ok.Handle(), TInputDialog::EditId);
        EXPECT_EQ(SendMessageA(edit, EM_GETLIMITTEXT, 0, 0), 10);
        EXPECT_EQ(ok.ItemText(TInputDialog::EditId), "start");
        EXPECT_EQ(ok.ItemText(TInputDialog::PromptId), "Text to find:");
        // Id 0 stands for the dialog itself here, so this reads its title.
        EXPECT_EQ(ok.ItemText(0), "Find");
        SetWindowTextA(edit, "entered");
        Command(ok.Handle(), IDOK);
    });
    EXPECT_EQ(ok.Execute(), IDOK);
    EXPECT_EQ(ok.Text(), "entered");

    TInputDialog cancel(nullptr, "Find", "Text to find:", "start", 10);
    RunSoon([&] {
        SetDlgItemTextA(cancel.Handle(), TInputDialog::EditId, "dropped");
        Command(cancel.Handle(), IDCANCEL);
    });
    EXPECT_EQ(cancel.Execute(), IDCANCEL);
    // The edit held "dropped" when the dialog was cancelled, so Text() must still be the initial
    // text.
    EXPECT_EQ(cancel.Text(), "start");
}

}  // namespace
