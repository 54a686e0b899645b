// The coordinator window in this process, inside a frame with the program's menu: here the
// test decides when a pass runs (a WM_TIMER it sends), and the menu can be read.
#include "coord/coord_window_win.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coord/instance_registry.h"
#include "coord/lookup_message_win.h"
#include "coord/process_exists_win.h"
#include "coord/slot_security_win.h"
#include "dialogs/dupe_prefs.h"
#include "dialogs/resource_ids.h"
#include "dupes/dupe_list.h"
#include "dupes/dupe_settings.h"
#include "tests/support/file_bytes.h"
#include "tests/support/mailslot_writer_win.h"
#include "tests/support/menu_items_win.h"
#include "tests/support/modal_script_win.h"
#include "tests/support/modal_steps_win.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_records.h"
#include "util/find_menu_popup_win.h"
#include "util/home_dir.h"
#include "window/frame_window.h"

namespace {

constexpr int First = TInstanceRegistry::FirstCommand;
const std::string Launch = MenuItem(CM_LAUNCH_HARVEX, "&Launch new Harvex");

// Each test gets a real frame and panel in this process. A test writes records to the mailslots,
// sends the panel a message that makes it read them, and then checks what the window shows.
class CoordWindowTest : public ::testing::Test {
  protected:
    // The home directory is set before the window exists, so list files are looked for in the
    // temporary directory and not in a real one. ASSERT_TRUE leaves SetUp when the frame cannot be
    // made, before the panel's handle is asked for.
    void SetUp() override {
        HomeDir = home.Path();
        DupeLookupMsg = RegisterWindowMessageA(LookupMessageName);
        auto made = std::make_unique<TCoord>();
        // Taken before the move: afterwards made is empty and the frame owns the object, so coord
        // is good only until frame is reset.
        coord = made.get();
        frame = std::make_unique<TFrameWindow>(CoordinatorTitle, std::move(made), true);
        frame->AssignMenu(IDM_MAIN);
        ASSERT_TRUE(frame->Create(SW_SHOWNORMAL));
        panel = coord->Handle();
    }
    // The frame goes first, so whatever the window does while closing still finds the temporary
    // home directory set.
    void TearDown() override {
        frame.reset();
        HomeDir.clear();
    }

    // Sent, not posted: the pass has ended when this returns, so a test can check its effects on
    // the next line.
    void Pass() const { SendMessageA(panel, WM_TIMER, 1, 0); }
    // The lookup message of processId, sent to the panel as the frame passes it on.
    LookupResult Lookup(uint32_t processId) const {
        return static_cast<LookupResult>(
            SendMessageA(panel, DupeLookupMsg, 0, static_cast<LPARAM>(processId)));
    }
    void TraceOn() const { SendMessageA(GetDlgItem(panel, IDC_TRACE_ON), BM_CLICK, 0, 0); }
    std::vector<std::string> TraceLines() const {
        std::vector<std::string> lines;
        LRESULT count = SendDlgItemMessageA(panel, IDC_TRACE_LOG, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            char text[1024] = {};
            SendDlgItemMessageA(panel, IDC_TRACE_LOG, LB_GETTEXT, static_cast<WPARAM>(i),
                                reinterpret_cast<LPARAM>(text));
            lines.push_back(text);
        }
        return lines;
    }
    std::vector<std::string> HarvexMenu() const {
        return MenuItems(FindMenuPopup(GetMenu(frame->Handle()), "&Harvex"));
    }

    TempDir home;
    std::unique_ptr<TFrameWindow> frame;
    TCoord* coord = nullptr;
    HWND panel = nullptr;
};

// The records are written in the reverse of the expected order, log line first, so the order of
// the trace comes from the pass and not from the order of writing.
TEST_F(CoordWindowTest, APassServesRequestsThenHellosThenLogLines) {
    TraceOn();
    ASSERT_TRUE(WriteRecord(LogsSlotName, LogLine("a log line")));
    ASSERT_TRUE(WriteRecord(InfoSlotName, Hello(31, "news.a")));
    ASSERT_TRUE(
        WriteRecord(DupeSlotName, Request(DupeOp::Add, ListKind::Subject, 11, "a request")));
    // Writing alone shows nothing: the records wait in their mailslots until a pass reads them.
    EXPECT_TRUE(TraceLines().empty());
    Pass();
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"Add Subject: a request",
                                                      "New Hello: Server = news.a, PID = 31",
                                                      "LOG: a log line"}));
}

// The newest instance heads the menu, so after 1, 2 and 3 the first item is news.c. Command ids
// follow the position, not the process.
TEST_F(CoordWindowTest, TheHarvexMenuFollowsHellosAndGoodbyes) {
    ASSERT_EQ(HarvexMenu(), (std::vector<std::string>{Launch}));
    ASSERT_TRUE(WriteRecord(InfoSlotName, Hello(1, "news.a")));
    ASSERT_TRUE(WriteRecord(InfoSlotName, Hello(2, "news.b")));
    ASSERT_TRUE(WriteRecord(InfoSlotName, Hello(3, "news.c")));
    Pass();
    EXPECT_EQ(HarvexMenu(), (std::vector<std::string>{Launch, MenuItem(First, "&1 Harvex: news.c"),
                                                      MenuItem(First + 1, "&2 Harvex: news.b"),
                                                      MenuItem(First + 2, "&3 Harvex: news.a")}));
    // The 0 makes this a goodbye. The items below close up: news.a moves from First + 2 to First +
    // 1 and from &3 to &2.
    ASSERT_TRUE(WriteRecord(InfoSlotName, Hello(2, "news.b", 0)));
    Pass();
    EXPECT_EQ(HarvexMenu(), (std::vector<std::string>{Launch, MenuItem(First, "&1 Harvex: news.c"),
                                                      MenuItem(First + 1, "&2 Harvex: news.a")}));
    ASSERT_TRUE(WriteRecord(InfoSlotName, Hello(2, "news.b")));
    Pass();
    EXPECT_EQ(HarvexMenu(), (std::vector<std::string>{Launch, MenuItem(First, "&1 Harvex: news.c"),
                                                      MenuItem(First + 1, "&2 Harvex: news.b"),
                                                      MenuItem(First + 2, "&3 Harvex: news.a")}));
    // The line says Hello and not New Hello, since the process was known before. It is traced
    // although this test never turned tracing on.
    EXPECT_EQ(TraceLines().back(), "Hello: Server = news.b, PID = 2");
}

// Nothing here calls Pass: the lookup itself makes the panel read the waiting requests. The Add
// stands before the Test in the same mailslot, so Known is already listed when the request of
// process 12 is served.
TEST_F(CoordWindowTest, TheLookupAnswersFromThePassItRuns) {
    ASSERT_TRUE(WriteRecord(DupeSlotName, Request(DupeOp::Add, ListKind::Subject, 11, "Known")));
    ASSERT_TRUE(WriteRecord(DupeSlotName, Request(DupeOp::Test, ListKind::Subject, 12, "Known")));
    EXPECT_EQ(Lookup(12), LookupResult::Duplicate);
    ASSERT_TRUE(WriteRecord(DupeSlotName, Request(DupeOp::Test, ListKind::Subject, 12, "Unknown")));
    EXPECT_EQ(Lookup(12), LookupResult::NotDuplicate);
    // No request waits any more, so this answer must come from what was kept for process 12.
    EXPECT_EQ(Lookup(12), LookupResult::NotDuplicate) << "asked again: the same answer";
    EXPECT_EQ(Lookup(13), LookupResult::NoAnswer) << "nothing of 13 waits";
}

// The preferences as command 103 opens them; step acts in the dialog and closes it.
void RunPreferences(HWND panel, const std::function<void(HWND)>& step) {
    // Set up before the command is sent, because the dialog is modal and SendMessageA returns only
    // once step has closed it. A null handle counts as a failure, and step is not run.
    WhenShown("Dupe Checker Preferences", [step](HWND dialog) {
        if (dialog == nullptr) {
            ADD_FAILURE() << "no preferences dialog";
            return;
        }
        step(dialog);
    });
    SendMessageA(panel, WM_COMMAND, MAKEWPARAM(CM_PREFERENCES, 0), 0);
}

// One click flips the box from its present state, so the result depends on the setting the dialog
// opened with. closeWith is IDOK to keep the change or IDCANCEL to drop it.
void ClickSave(HWND dialog, int id, int closeWith) {
    SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
    Command(dialog, closeWith);
}

bool HasEntry(TDupeStringManager& list, const std::string& text) {
    for (DupeEntry* e = list.FirstEntry(); e != nullptr; e = TDupeStringManager::NextEntry(e)) {
        if (e->text == text) {
            return true;
        }
    }
    return false;
}

TEST_F(CoordWindowTest, AfterThePreferencesAListWhoseSaveSettingIsOnIsReadOnce) {
    // The settings are globals that outlast the fixture, so they are noted here and put back at
    // the end for the tests that follow.
    const DupePrefs before = CurrentDupePrefs();
    ASSERT_EQ(cfg::dupe::save, 0);
    WriteFileBytes(home / "dupesubj.lst", "5 first subject\r\n");
    WriteFileBytes(home / "dupefile.lst", "3 first.rar\r\n");

    // Cancel changes no setting, and the lists are looked at all the same.
    RunPreferences(panel, [](HWND dialog) {
        cfg::dupe_file::save = 1;  // as though it had been on before
        // The click on the subject box is cancelled, so cfg::dupe::save stays 0 and only the file
        // list has its setting on when the lists are looked at.
        ClickSave(dialog, IDC_PREF_SUBJECT_SAVE, IDCANCEL);
    });
    EXPECT_EQ(cfg::dupe::save, 0);
    EXPECT_FALSE(HasEntry(*SubjectList, "first subject"));
    EXPECT_TRUE(HasEntry(*FileList, "first.rar")) << "LoadLists runs after Cancel too";

    RunPreferences(panel, [](HWND dialog) { ClickSave(dialog, IDC_PREF_SUBJECT_SAVE, IDOK); });
    EXPECT_EQ(cfg::dupe::save, 1);
    EXPECT_TRUE(HasEntry(*SubjectList, "first subject"));

    // Off and on again in the same run: the file is not read a second time.
    WriteFileBytes(home / "dupesubj.lst", "6 second subject\r\n");
    // The first run takes the setting from 1 to 0, the second from 0 back to 1. The changed file
    // is in place for both, so a second read would bring in its entry.
    RunPreferences(panel, [](HWND dialog) { ClickSave(dialog, IDC_PREF_SUBJECT_SAVE, IDOK); });
    RunPreferences(panel, [](HWND dialog) { ClickSave(dialog, IDC_PREF_SUBJECT_SAVE, IDOK); });
    EXPECT_EQ(cfg::dupe::save, 1);
    EXPECT_FALSE(HasEntry(*SubjectList, "second subject"));

    StoreDupePrefs(before);
}

// Commands 101 and 102 run the viewer on their list; the trace log's notifications, which
// carry its id 101 too, open nothing.
TEST_F(CoordWindowTest, EachListCommandOpensItsViewerAndTheTraceLogNone) {
    ASSERT_TRUE(WriteRecord(DupeSlotName, Request(DupeOp::Add, ListKind::File, 11, "a.rar")));
    Pass();
    std::vector<LRESULT> rows;
    // Notes the number of rows, then clicks OK, which ends the modal viewer and lets the
    // SendMessageA that opened it return.
    auto count = [&](HWND viewer) {
        rows.push_back(SendDlgItemMessageA(viewer, IDC_DUPE_ROWS, LB_GETCOUNT, 0, 0));
        PostClick(viewer, IDOK);
    };
    {
        TModalScript script;
        script.On("Dupe List Viewer", count).On("Dupe List Viewer", count);
        SendMessageA(panel, WM_COMMAND, MAKEWPARAM(CM_DUPE_FILE_LIST, 0), 0);
        SendMessageA(panel, WM_COMMAND, MAKEWPARAM(CM_DUPE_SUBJECT_LIST, 0), 0);
        EXPECT_TRUE(script.Done());
    }
    EXPECT_EQ(rows, (std::vector<LRESULT>{1, 0}));

    TModalScript script;  // closes what the two notifications would open
    script.On("Dupe List Viewer", count).On("Dupe List Viewer", count);
    HWND log = GetDlgItem(panel, IDC_TRACE_LOG);
    // A notification carries its code in the high word and the control's handle in lParam, where a
    // menu command has 0 in both. That is what tells it from the command with the same id.
    SendMessageA(panel, WM_COMMAND, MAKEWPARAM(IDC_TRACE_LOG, LBN_SETFOCUS),
                 reinterpret_cast<LPARAM>(log));
    SendMessageA(panel, WM_COMMAND, MAKEWPARAM(IDC_TRACE_LOG, LBN_DBLCLK),
                 reinterpret_cast<LPARAM>(log));
    EXPECT_EQ(rows.size(), 2u) << "no viewer opened";
}

// Where control id of the panel is, in the panel's client coordinates.
RECT PlaceIn(HWND panel, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(panel, id), &r);
    MapWindowPoints(nullptr, panel, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

SIZE SizeOf(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return {r.right - r.left, r.bottom - r.top};
}

TEST_F(CoordWindowTest, ALargerFrameGivesTheTraceLogTheRoomWithTheNoticesAboveIt) {
    HWND window = frame->Handle();
    const SIZE first = SizeOf(window);
    const RECT log = PlaceIn(panel, IDC_TRACE_LOG);
    const RECT notices = PlaceIn(panel, IDC_NOTICES);
    const RECT counter = PlaceIn(panel, IDC_FILE_TESTS);
    auto expectLayout = [&](const char* size) {
        RECT area{};
        GetClientRect(window, &area);
        const SIZE shown = SizeOf(panel);
        EXPECT_EQ(shown.cx, area.right) << size << ": the panel fills the frame";
        EXPECT_EQ(shown.cy, area.bottom) << size;
        RECT inner{};
        GetClientRect(panel, &inner);
        for (HWND c = GetWindow(panel, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
            RECT r{};
            GetWindowRect(c, &r);
            MapWindowPoints(nullptr, panel, reinterpret_cast<POINT*>(&r), 2);
            EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= inner.right &&
                        r.bottom <= inner.bottom)
                << size << " control " << GetDlgCtrlID(c);
        }
        const RECT logNow = PlaceIn(panel, IDC_TRACE_LOG);
        const RECT noticesNow = PlaceIn(panel, IDC_NOTICES);
        const RECT traceFrame = PlaceIn(panel, IDC_TRACE_FRAME);
        EXPECT_EQ(logNow.left, log.left) << size;
        EXPECT_EQ(logNow.top, log.top) << size;
        EXPECT_EQ(noticesNow.top, notices.top) << size;
        EXPECT_EQ(noticesNow.bottom, notices.bottom) << size;
        // Compares growth, not width: when the log is 300 wider, the notices must be 300 wider
        // too.
        EXPECT_EQ(noticesNow.right - noticesNow.left - (notices.right - notices.left),
                  logNow.right - logNow.left - (log.right - log.left))
            << size << ": the notices widen with the trace log";
        EXPECT_LE(noticesNow.bottom, traceFrame.top) << size;
        EXPECT_TRUE(logNow.right < traceFrame.right && logNow.bottom <= traceFrame.bottom) << size;
        EXPECT_EQ(PlaceIn(panel, IDC_FILE_TESTS).left, counter.left) << size;
    };
    expectLayout("as opened");

    SetWindowPos(window, nullptr, 0, 0, first.cx + 300, first.cy + 200, SWP_NOMOVE | SWP_NOZORDER);
    expectLayout("larger");
    const RECT logNow = PlaceIn(panel, IDC_TRACE_LOG);
    EXPECT_EQ(logNow.right - logNow.left, log.right - log.left + 300);
    EXPECT_EQ(logNow.bottom - logNow.top, log.bottom - log.top + 200);

    ShowWindow(window, SW_MAXIMIZE);
    EXPECT_TRUE(IsZoomed(window));
    expectLayout("maximised");
    ShowWindow(window, SW_RESTORE);

    // It cannot be made smaller than it opened.
    SetWindowPos(window, nullptr, 0, 0, 120, 90, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(SizeOf(window).cx, first.cx);
    EXPECT_EQ(SizeOf(window).cy, first.cy);
    expectLayout("smallest");
    // With the frame back at its first size the log's right edge is where it started, so growing
    // and shrinking leave no drift.
    EXPECT_EQ(PlaceIn(panel, IDC_TRACE_LOG).right, log.right);
}

TEST_F(CoordWindowTest, EachCounterHasRoomForTenDigits) {
    for (int id : {IDC_SUBJECT_ADDS, IDC_SUBJECT_TESTS, IDC_FILE_ADDS, IDC_FILE_TESTS}) {
        HWND counter = GetDlgItem(panel, id);
        HDC dc = GetDC(counter);
        // A fresh device context has the system font, so the control's own font is selected before
        // measuring. The old one is put back before the context is released.
        HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(counter, WM_GETFONT, 0, 0)));
        SIZE needed{};
        GetTextExtentPoint32A(dc, "2147483647", 10, &needed);
        SelectObject(dc, old);
        ReleaseDC(counter, dc);
        RECT room{};
        GetClientRect(counter, &room);
        EXPECT_GE(room.right, needed.cx) << id;
    }
}

TEST_F(CoordWindowTest, TheTraceLogKeepsItsNewestLineInViewUnlessScrolledBack) {
    HWND log = GetDlgItem(panel, IDC_TRACE_LOG);
    // Item rectangles are in the list box's client coordinates: a line scrolled off above has a
    // negative top, one below ends past the bottom edge. The list must not be empty, as the last
    // index is count - 1.
    auto newestInView = [&] {
        const LRESULT count = SendMessageA(log, LB_GETCOUNT, 0, 0);
        RECT last{};
        RECT area{};
        SendMessageA(log, LB_GETITEMRECT, static_cast<WPARAM>(count - 1),
                     reinterpret_cast<LPARAM>(&last));
        GetClientRect(log, &area);
        return last.top >= 0 && last.bottom <= area.bottom;
    };
    int added = 0;
    auto addLines = [&](int n) {
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(WriteRecord(DupeSlotName, Request(DupeOp::Add, ListKind::Subject, 11,
                                                          "line " + std::to_string(++added))));
        }
        Pass();
    };
    TraceOn();
    addLines(30);
    addLines(30);
    ASSERT_EQ(SendMessageA(log, LB_GETCOUNT, 0, 0), 60);
    EXPECT_GT(SendMessageA(log, LB_GETTOPINDEX, 0, 0), 0);
    EXPECT_TRUE(newestInView());

    // A user who scrolled back keeps the place.
    SendMessageA(log, LB_SETTOPINDEX, 10, 0);
    addLines(5);
    EXPECT_EQ(SendMessageA(log, LB_GETTOPINDEX, 0, 0), 10);
    EXPECT_FALSE(newestInView());

    // Back at the end, the log follows again, also past its 200 lines and as it grows.
    SendMessageA(log, LB_SETTOPINDEX, 64, 0);
    for (int batch = 0; batch < 4; ++batch) {  // a mailslot holds only so many records
        addLines(50);
    }
    // 65 lines and 4 times 50 make 265, so the log has dropped its oldest 65 to stay at 200.
    EXPECT_EQ(SendMessageA(log, LB_GETCOUNT, 0, 0), TCoord::MaxTraceLines);
    EXPECT_TRUE(newestInView());
    SetWindowPos(frame->Handle(), nullptr, 0, 0, 600, 700, SWP_NOMOVE | SWP_NOZORDER);
    // A new height changes how many lines fit, so the last line has to be in view again after the
    // resize.
    EXPECT_TRUE(newestInView());
}

// The TCoord outlives its window, since the frame still owns it. The Trace call has no check of
// its own: getting past it is the test.
TEST_F(CoordWindowTest, TraceToleratesThePanelBeingGone) {
    DestroyWindow(panel);
    EXPECT_EQ(coord->Handle(), nullptr);
    coord->Trace("after the panel");
}

TEST_F(CoordWindowTest, HellosOfProcessesThatDoNotExistLeaveTheMenu) {
    const auto own = static_cast<uint32_t>(GetCurrentProcessId());
    ASSERT_TRUE(WriteRecord(InfoSlotName, Hello(own, "real")));
    // 127 made-up ids, from 0x7FFF0000 in steps of 4 because Windows process ids are multiples of
    // four; with the real one that makes 128 hellos.
    for (uint32_t pid = 0x7FFF0000; pid < 0x7FFF0000 + 4 * 127; pid += 4) {
        ASSERT_TRUE(WriteRecord(InfoSlotName, Hello(pid, "made up")));
    }
    Pass();
    Pass();
    EXPECT_EQ(HarvexMenu(), (std::vector<std::string>{Launch, MenuItem(First, "&1 Harvex: real")}));
}

TEST(ProcessRuns, TellsARunningProcessFromAnIdNoProcessHas) {
    EXPECT_TRUE(ProcessRuns(GetCurrentProcessId()));
    EXPECT_FALSE(ProcessRuns(0x7FFFFFF0));
}

TEST(SlotSecurity, ADescriptorThatCannotBeBuiltSaysWhyForTheTrace) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const std::string problem = BuildSlotDescriptor("not a SID", descriptor);
    EXPECT_EQ(descriptor, nullptr);
    EXPECT_EQ(problem.rfind("The mailslots have the default security of the process: the "
                            "protected descriptor could not be built (error ",
                            0),
              0u)
        << problem;
    // The failed build above had its own descriptor variable and leaves the descriptor of the
    // mailslots as it was.
    EXPECT_TRUE(MailslotSecurityProblem().empty()) << "here it was built";
    EXPECT_NE(MailslotSecurity(), nullptr);
}

}  // namespace
