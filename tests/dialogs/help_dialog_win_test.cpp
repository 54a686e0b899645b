// The help-aware dialogs in this process: F1 and the Help command hand the dialog's topic
// (or a control's, from its table) to the help viewer, or say that there is no help file
// and leave the dialog open; the error message dialog on its template.
#include "dialogs/help_dialog_win.h"

#include <gtest/gtest.h>

#include <string>

#include "dialogs/help_error_dialog_win.h"
#include "dialogs/help_text_dialog_win.h"
#include "dialogs/resource_ids.h"
#include "tests/dialogs/help_recorder_win.h"
#include "tests/support/modal_steps_win.h"

namespace {

const std::string HelpFile = "C:\\home\\newshelp.hlp";

// Sends WM_HELP naming about, as the system does for F1 on that window.
void AskHelpFor(HWND dialog, HWND about) {
    HELPINFO info{};
    info.cbSize = sizeof info;
    info.iContextType = HELPINFO_WINDOW;
    info.iCtrlId = GetDlgCtrlID(about);
    info.hItemHandle = about;
    SendMessageA(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
}

// What the missing-help-file box showed, and over which window.
struct MessageBoxSeen {
    bool shown = false;
    HWND owner = nullptr;
    std::string text;
};

// A visible "Error" dialog of this thread other than dialog (which is captioned "Error"
// too), or none.
HWND ErrorBoxOver(HWND dialog) {
    struct Search {
        HWND dialog;
        HWND found;
    } search{dialog, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM context) -> BOOL {
            auto* s = reinterpret_cast<Search*>(context);
            char className[16] = {};
            GetClassNameA(window, className, sizeof className);
            if (window != s->dialog && std::string(className) == "#32770" &&
                IsWindowVisible(window) && WindowText(window) == "Error") {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Answers the next "Error" box of this thread over dialog (from inside its loop) with OK,
// once it shows.
void AnswerErrorBox(MessageBoxSeen& seen, HWND dialog, int triesLeft = 500) {
    RunSoon([&seen, dialog, triesLeft] {
        HWND box = ErrorBoxOver(dialog);
        if (box == nullptr) {
            if (triesLeft > 0) {
                AnswerErrorBox(seen, dialog, triesLeft - 1);
            }
            return;
        }
        seen.shown = true;
        seen.owner = GetWindow(box, GW_OWNER);
        seen.text = WindowText(GetDlgItem(box, 0xFFFF));
        Command(box, IDOK);
    });
}

// The whole text of window, however long.
std::string WholeText(HWND window) {
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(window)) + 1, '\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextA(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

}  // namespace

TEST(HelpDialog, HelpCommandAndF1OpenTheDialogsTopic) {
    HelpRecorder recorder(HelpFile);
    THelpDialog dialog(nullptr, IDD_HELP_ERROR, 111);
    HWND window = nullptr;
    WhenShown("Error", [&](HWND) {
        window = dialog.Handle();
        Command(window, CM_HELP);
        AskHelpFor(window, GetDlgItem(window, IDOK));  // no table: the dialog's topic
        AskHelpFor(window, window);
        Command(window, IDCANCEL);
    });
    EXPECT_EQ(dialog.Execute(), IDCANCEL);
    ASSERT_EQ(recorder.Requests().size(), 3u);
    for (const HelpRequest& request : recorder.Requests()) {
        EXPECT_EQ(request.window, window);
        EXPECT_EQ(request.file, HelpFile);
        EXPECT_EQ(request.command, static_cast<UINT>(HELP_CONTEXT));
        EXPECT_EQ(request.data, 111u);
    }
}

TEST(HelpDialog, AControlWithATableGetsItsOwnTopic) {
    static const DWORD table[] = {IDOK, 5001, CM_HELP, 5002, 0, 0};
    HelpRecorder recorder(HelpFile);
    THelpDialog dialog(nullptr, IDD_HELP_ERROR, 111, table);
    HWND ok = nullptr;
    HWND window = nullptr;
    WhenShown("Error", [&](HWND) {
        window = dialog.Handle();
        ok = GetDlgItem(window, IDOK);
        AskHelpFor(window, ok);
        AskHelpFor(window, window);  // the dialog itself: its own topic
        Command(window, IDCANCEL);
    });
    dialog.Execute();
    ASSERT_EQ(recorder.Requests().size(), 2u);
    EXPECT_EQ(recorder.Requests()[0].window, ok);
    EXPECT_EQ(recorder.Requests()[0].command, static_cast<UINT>(HELP_WM_HELP));
    EXPECT_EQ(recorder.Requests()[0].data, reinterpret_cast<ULONG_PTR>(table));
    EXPECT_EQ(recorder.Requests()[1].window, window);
    EXPECT_EQ(recorder.Requests()[1].command, static_cast<UINT>(HELP_CONTEXT));
}

// A topic whose text the program does not carry: the message is all there is.
TEST(HelpDialog, WithoutAHelpFileAMessageSaysSoAndTheDialogStaysOpen) {
    HelpRecorder recorder(std::nullopt);
    THelpDialog dialog(nullptr, IDD_HELP_ERROR, 42);
    MessageBoxSeen byCommand;
    MessageBoxSeen byHelpKey;
    bool openAfter = false;
    WhenShown("Error", [&](HWND) {
        HWND window = dialog.Handle();
        AnswerErrorBox(byCommand, window);
        Command(window, CM_HELP);
        AnswerErrorBox(byHelpKey, window);
        AskHelpFor(window, GetDlgItem(window, IDOK));
        openAfter = IsWindowVisible(window) != FALSE;
        EXPECT_EQ(byCommand.owner, window);
        Command(window, IDOK);
    });
    EXPECT_EQ(dialog.Execute(), IDOK);
    EXPECT_TRUE(byCommand.shown);
    EXPECT_EQ(byCommand.text, "Unable to find help file NEWSHELP.HLP");
    EXPECT_TRUE(byHelpKey.shown);
    EXPECT_TRUE(openAfter);
    EXPECT_TRUE(recorder.Requests().empty());
}

// The preferences' topic: its shipped text shows in a window of its own over the dialog,
// which says too that the help file is missing, and the dialog stays open.
TEST(HelpDialog, WithoutAHelpFileTheTopicsShippedTextShowsInAWindowOfItsOwn) {
    HelpRecorder recorder(std::nullopt);
    ASSERT_TRUE(ShippedHelpText(IDH_PREFERENCES));
    EXPECT_FALSE(ShippedHelpText(42));
    THelpDialog dialog(nullptr, IDD_HELP_ERROR, IDH_PREFERENCES);
    std::string note, body;
    HWND owner = nullptr;
    HWND shown = nullptr;
    bool openAfter = false;
    WhenShown("Error", [&](HWND window) {
        shown = window;
        WhenShown("Help: Dupe Checker Preferences", [&](HWND help) {
            ASSERT_NE(help, nullptr) << "no help text window";
            owner = GetWindow(help, GW_OWNER);
            note = WholeText(GetDlgItem(help, IDC_HELP_TEXT_NOTE));
            body = WholeText(GetDlgItem(help, IDC_HELP_TEXT_BODY));
            Command(help, IDOK);
            RunSoon([&, window] {
                openAfter = IsWindowVisible(window) != FALSE;
                Command(window, IDOK);
            });
        });
        AskHelpFor(window, GetDlgItem(window, IDOK));
    });
    EXPECT_EQ(dialog.Execute(), IDOK);
    EXPECT_EQ(owner, shown);
    EXPECT_EQ(note.rfind("Unable to find help file NEWSHELP.HLP", 0), 0u) << note;
    EXPECT_EQ(body.rfind("Dupe Checker Preferences\r\n", 0), 0u) << body;
    for (const char* setting : {"Reject duplicates", "Save dupe list", "Consider \"From\"",
                                "Consider \"Lines\"", "Items to keep"}) {
        EXPECT_NE(body.find(std::string("\r\n") + setting + "\r\n"), std::string::npos) << setting;
    }
    EXPECT_TRUE(openAfter);
    EXPECT_TRUE(recorder.Requests().empty());
}

TEST(HelpErrorDialog, ShowsItsTextAndCaptionCutTo255AndHelpOpensItsTopic) {
    HelpRecorder recorder(HelpFile);
    const std::string longText = std::string(300, 'm');
    const std::string longCaption = std::string(300, 'c');
    std::string caption;
    std::string text;
    WhenShown(std::string(255, 'c'), [&](HWND box) {
        if (box == nullptr) {
            ADD_FAILURE() << "no dialog with the cut caption";
            box = GetActiveWindow();
        }
        caption = WindowText(box);
        text = WindowText(GetDlgItem(box, IDC_HELP_ERROR_TEXT));
        Command(box, CM_HELP);
        Command(box, IDOK);
    });
    ShowHelpError(nullptr, longText, longCaption, 42);
    EXPECT_EQ(caption, std::string(255, 'c'));
    EXPECT_EQ(text, std::string(255, 'm'));
    ASSERT_EQ(recorder.Requests().size(), 1u);
    EXPECT_EQ(recorder.Requests()[0].command, static_cast<UINT>(HELP_CONTEXT));
    EXPECT_EQ(recorder.Requests()[0].data, 42u);
}
