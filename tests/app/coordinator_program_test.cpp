// The coordinator program under Wine, driven from outside as its peers and its user drive
// it: records into the three mailslots, the lookup message, the panel and the close
// question.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>

#include "coord/instance_registry.h"
#include "dialogs/resource_ids.h"
#include "settings/profile_win.h"
#include "settings/settings_file.h"
#include "tests/support/coordinator_process_win.h"
#include "tests/support/file_bytes.h"
#include "tests/support/mailslot_writer_win.h"
#include "tests/support/modal_script_win.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_records.h"
#include "tests/support/wait_until_win.h"

namespace {

namespace fs = std::filesystem;

// TestItem answers with an optional, and an empty one equals none of these, so a lookup that
// brought no result fails even a check for NotDuplicate.
constexpr LookupResult Duplicate = LookupResult::Duplicate;
constexpr LookupResult NotDuplicate = LookupResult::NotDuplicate;
constexpr LookupResult NoAnswer = LookupResult::NoAnswer;

// How long a program the test starts may take to come up and say something: a Wine start
// on a machine busy with other tests takes seconds, far more than a record's round trip.
constexpr std::chrono::milliseconds ProgramStartLimit(60000);

// The profile functions put a file given by its bare name into the Windows directory, not into
// home. The tests therefore share this one file, and home's cleanup does not touch it.
std::string SettingsFilePath() {
    return ProfileFilePath(SettingsFileName());
}

// A test writes the settings and list files it needs first and calls StartCoordinator after that,
// so that the run finds them. Records then go straight into the mailslots; what came of them is
// read back through lookups, the panel's texts, the trace and the files a close leaves.
class CoordinatorProgram : public ::testing::Test {
  protected:
    // Removed here as well as in TearDown: a test program that was ended halfway leaves its
    // settings behind, and save=1 among them would change what the next test finds in home.
    void SetUp() override { fs::remove(SettingsFilePath()); }
    void TearDown() override {
        // The processes are let go before the settings file is removed, because a coordinator
        // writes its settings back when it closes.
        coordinator.reset();
        second.reset();
        fs::remove(SettingsFilePath());
    }
    // Start runs before the assignment drops the former object, so a test that starts a second run
    // must have closed the first: a coordinator that finds another one running ends without a
    // frame.
    void StartCoordinator() {
        coordinator = CoordinatorProcess::Start(home.Path());
        ASSERT_NE(coordinator, nullptr);
    }
    // Writes the Test of pid and collects its answer.
    std::optional<LookupResult> TestItem(ListKind kind, uint32_t pid, const std::string& name,
                                         uint32_t key = 7) {
        // EXPECT and not ASSERT, which needs a function returning void. After a failed write the
        // lookup is still made, and the test reports both.
        EXPECT_TRUE(
            WriteRecord(DupeSlotName, Request(DupeOp::Test, kind, pid, name, "poster", 40, key)));
        // The lookup carries only the process id, so the answer belongs to the Test that this
        // process wrote, whichever process asks first.
        return coordinator->Lookup(pid);
    }
    bool TraceHas(const std::string& line) const {
        auto lines = coordinator->TraceLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Has the coordinator run a pass over all three slots now, as its timer would.
    void Sync() { SendMessageA(coordinator->Panel(), WM_TIMER, 1, 0); }
    // Waits until the trace shows line (the timer's pass has run).
    bool WaitForTrace(const std::string& line,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
        return WaitUntil([&] { return TraceHas(line); }, limit);
    }

    // Declared before the processes and so destroyed after them, when none of them works in the
    // directory any more.
    TempDir home;
    std::unique_ptr<CoordinatorProcess> coordinator;
    std::unique_ptr<CoordinatorProcess> second;
};

// Process 11 adds, 13 advises, and 12, 21 and 22 ask. The answers are checked one by one, and the
// counters and the trace at the end must account for the same eleven requests.
TEST_F(CoordinatorProgram, ServesAddTestAndAdviseWithCountersAndTrace) {
    StartCoordinator();
    EXPECT_EQ(coordinator->ItemText(IDC_SUBJECT_ADDS), "0");
    EXPECT_EQ(SendMessageA(GetDlgItem(coordinator->Panel(), IDC_TRACE_OFF), BM_GETCHECK, 0, 0),
              BST_CHECKED);
    // Switched on before the first record, since the trace is compared whole at the end and must
    // start with the first Add.
    coordinator->Click(IDC_TRACE_ON);

    ASSERT_TRUE(WriteRecord(DupeSlotName, Request(DupeOp::Add, ListKind::Subject, 11, "Known")));
    ASSERT_TRUE(WriteRecord(DupeSlotName, Request(DupeOp::Add, ListKind::File, 11, "known.rar")));
    EXPECT_EQ(TestItem(ListKind::Subject, 12, "Known"), Duplicate);
    EXPECT_EQ(TestItem(ListKind::Subject, 12, "Unknown"), NotDuplicate);
    EXPECT_EQ(TestItem(ListKind::File, 12, "known.rar"), Duplicate);

    // Advice counts for the other instances only, and only under the same key: process 12 meets it
    // with key 7, TestItem's default, but not with key 2, and process 13 does not meet its own.
    ASSERT_TRUE(WriteRecord(DupeSlotName, Request(DupeOp::Advise, ListKind::File, 13, "now.rar")));
    EXPECT_EQ(TestItem(ListKind::File, 12, "now.rar"), Duplicate) << "advised by another instance";
    EXPECT_EQ(TestItem(ListKind::File, 13, "now.rar"), NotDuplicate) << "its own advice";
    EXPECT_EQ(TestItem(ListKind::File, 12, "now.rar", 2), NotDuplicate) << "another advise key";

    // Two instances whose Tests both wait before either asks.
    ASSERT_TRUE(WriteRecord(DupeSlotName, Request(DupeOp::Test, ListKind::Subject, 21, "Known")));
    ASSERT_TRUE(WriteRecord(DupeSlotName, Request(DupeOp::Test, ListKind::Subject, 22, "Nope")));
    // Asked in the reverse of the order written, and with different answers expected: a
    // coordinator that handed out answers first come, first served would give 22 the TRUE meant
    // for 21.
    EXPECT_EQ(coordinator->Lookup(22), NotDuplicate);
    EXPECT_EQ(coordinator->Lookup(21), Duplicate);

    // With the trace on every request refreshes the counters, drawn at the next tick.
    // The last requests are subject Tests: once they show, so does everything before.
    ASSERT_TRUE(WaitUntil([&] { return coordinator->ItemText(IDC_SUBJECT_TESTS) == "4"; }));
    EXPECT_EQ(coordinator->ItemText(IDC_SUBJECT_ADDS), "1");
    // Four file Tests: known.rar once and now.rar three times. The Advise is not counted as an
    // Add, so the file Adds stay at 1.
    EXPECT_EQ(coordinator->ItemText(IDC_FILE_TESTS), "4");
    EXPECT_EQ(coordinator->ItemText(IDC_FILE_ADDS), "1");
    // The lines follow the order in which the records were written, so the Test of 21 stands
    // before that of 22 although 22 asked first.
    auto lines = coordinator->TraceLines();
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "Add Subject: Known", "Add File: known.rar", "Test Subject: Known Result = TRUE",
                  "Test Subject: Unknown Result = FALSE", "Test File: known.rar Result = TRUE",
                  "Advise File: now.rar", "Test File: now.rar Result = TRUE",
                  "Test File: now.rar Result = FALSE", "Test File: now.rar Result = FALSE",
                  "Test Subject: Known Result = TRUE", "Test Subject: Nope Result = FALSE"}));
    EXPECT_EQ(coordinator->Close(true), 0);
}

TEST_F(CoordinatorProgram, TheTraceKeepsItsNewestTwoHundredLines) {
    StartCoordinator();
    coordinator->Click(IDC_TRACE_ON);
    for (int i = 1; i <= 201; ++i) {
        ASSERT_TRUE(WriteRecord(DupeSlotName, Request(DupeOp::Add, ListKind::Subject, 11,
                                                      "line " + std::to_string(i))));
    }
    // A slot is read in the order it was written, so once the last line shows, the 200 before it
    // have been traced too.
    ASSERT_TRUE(WaitForTrace("Add Subject: line 201"));
    auto lines = coordinator->TraceLines();
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines.front(), "Add Subject: line 2");
}

TEST_F(CoordinatorProgram, CountersAreDrawnEveryTenthRequestWithTheTraceOff) {
    StartCoordinator();
    // Nine requests, one short of the tenth that draws the counters. The ticks that follow must
    // not draw them either, so the panel still shows 0 although nine Tests were answered.
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(TestItem(ListKind::File, 12, "x.rar"), NotDuplicate);
    }
    for (int tick = 0; tick < 3; ++tick) {
        Sync();  // a tick, handled before Sync returns: nothing new to draw
    }
    EXPECT_EQ(coordinator->ItemText(IDC_FILE_TESTS), "0");
    EXPECT_EQ(TestItem(ListKind::File, 12, "x.rar"), NotDuplicate);
    // The tenth request brings 10 and not 1: the nine before it were counted all along, only not
    // drawn.
    EXPECT_TRUE(WaitUntil([&] { return coordinator->ItemText(IDC_FILE_TESTS) == "10"; }));
    EXPECT_TRUE(coordinator->TraceLines().empty());
}

// The trace switch is never clicked here, so the lines that show are those that do not depend on
// it.
TEST_F(CoordinatorProgram, HellosAndGoodbyesAreTracedWhateverTheSwitch) {
    StartCoordinator();
    ASSERT_TRUE(WriteRecord(InfoSlotName, Hello(31, "news.a")));
    ASSERT_TRUE(WriteRecord(InfoSlotName, Hello(32, "news.b")));
    // Neither this record nor the hello after it is traced as "New": process 31 was in the
    // registry already, and a record with 0 here does not take it out.
    ASSERT_TRUE(WriteRecord(InfoSlotName, Hello(31, "news.a", 0)));
    ASSERT_TRUE(WriteRecord(InfoSlotName, Hello(31, "news.a")));
    // Waits for the number of lines, as the last two are alike and waiting for their text could
    // end one line too early.
    ASSERT_TRUE(WaitUntil([&] { return coordinator->TraceLines().size() == 4; }));
    EXPECT_EQ(coordinator->TraceLines(),
              (std::vector<std::string>{
                  "New Hello: Server = news.a, PID = 31", "New Hello: Server = news.b, PID = 32",
                  "Hello: Server = news.a, PID = 31", "Hello: Server = news.a, PID = 31"}));
}

TEST_F(CoordinatorProgram, AnInstanceItemBringsOnlyItsOwnWindowToTheFront) {
    StartCoordinator();
    HWND mine = CreateWindowExA(0, "STATIC", "instance window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mine, nullptr);
    HelloRecord own = Hello(GetCurrentProcessId(), "own");
    // Window handles carry no more than 32 significant bits, also in a 64-bit process, so the
    // record's field holds the whole handle.
    own.window = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mine));
    // The same window under a process id that does not own it. The coordinator has to compare the
    // window's real owner with the id in the hello, or this item would bring a stranger's window
    // to the front.
    HelloRecord other = Hello(GetCurrentProcessId() + 4, "claims my window");
    other.window = own.window;
    ASSERT_TRUE(WriteRecord(InfoSlotName, own));
    ASSERT_TRUE(WriteRecord(InfoSlotName, other));
    ASSERT_TRUE(WaitUntil([&] { return coordinator->TraceLines().size() == 2; }));

    SetForegroundWindow(coordinator->Frame());
    // The frame must really be in front first. Otherwise the check that the false item changed
    // nothing could pass, or fail, because of whatever window was there before.
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == coordinator->Frame(); }));
    // The newest hello is the first item: "claims my window", not its window.
    coordinator->MenuCommand(TInstanceRegistry::FirstCommand);
    // A hello again, in place: the pass that traces it comes after the command, which the
    // frame's queue holds ahead of every timer tick.
    ASSERT_TRUE(WriteRecord(InfoSlotName, other));
    ASSERT_TRUE(WaitUntil([&] { return coordinator->TraceLines().size() == 3; }));
    EXPECT_EQ(GetForegroundWindow(), coordinator->Frame());
    // The repeated hello was taken in place, so the order is unchanged: newest first, with "own"
    // as the second item.
    coordinator->MenuCommand(TInstanceRegistry::FirstCommand + 1);  // "own"
    EXPECT_TRUE(WaitUntil([&] { return GetForegroundWindow() == mine; }));
    DestroyWindow(mine);
}

TEST_F(CoordinatorProgram, LogLinesGoToTheDailyLogAndEchoWithTheTraceOn) {
    StartCoordinator();
    ASSERT_TRUE(WriteRecord(LogsSlotName, LogLine("quiet line")));
    // A text that fills its field to the last byte. It must come out as 256 characters, with the
    // end of the field standing in for the missing zero.
    LogLineRecord full{};
    std::fill(std::begin(full.text), std::end(full.text), 'x');  // no zero byte
    ASSERT_TRUE(WriteRecord(LogsSlotName, full));
    // Runs the pass while the trace is still off. If these two lines were still waiting at the
    // click they would be echoed as well, and the trace would hold three lines and not one.
    Sync();
    coordinator->Click(IDC_TRACE_ON);
    ASSERT_TRUE(WriteRecord(LogsSlotName, LogLine("echoed line")));
    ASSERT_TRUE(WaitForTrace("LOG: echoed line"));
    EXPECT_EQ(coordinator->TraceLines().size(), 1u);
    EXPECT_EQ(coordinator->Close(true), 0);

    std::time_t now = std::time(nullptr);
    char name[16];
    // The file is named by the local month and day, for example news0314.log on 14 March: 12
    // characters and the zero, which fit into the 16 bytes.
    std::strftime(name, sizeof name, "news%m%d.log", std::localtime(&now));
    EXPECT_EQ(ReadFileBytes(home / name),
              "quiet line\r\n" + std::string(256, 'x') + "\r\nechoed line\r\n");

    // A second run on the same day appends.
    StartCoordinator();
    ASSERT_TRUE(WriteRecord(LogsSlotName, LogLine("second run")));
    Sync();
    EXPECT_EQ(coordinator->Close(true), 0);
    const std::string both = ReadFileBytes(home / name);
    // Compares from the first run's last line to the end of the file: the second run's line
    // follows directly, so the file was neither started again nor given anything in between.
    EXPECT_EQ(both.substr(both.find("echoed line")), "echoed line\r\nsecond run\r\n");
}

TEST_F(CoordinatorProgram, NoLogLineNoLogFile) {
    StartCoordinator();
    EXPECT_EQ(coordinator->Close(true), 0);
    // Empty means no list files either, as no save= is set in this test. The settings file does
    // not count here, since it lies outside home.
    EXPECT_TRUE(fs::is_empty(home.Path()));
}

TEST_F(CoordinatorProgram, TheCloseQuestionAnsweredNoKeepsServingAndSavesNothing) {
    WritePrivateProfileStringA("dupe", "save", "1", "kvncoord.ini");
    WritePrivateProfileStringA("dupe_file", "save", "1", "kvncoord.ini");
    // Taken before the start, so that a write made at any time up to the answer No would show in
    // the comparison.
    const std::string settingsBefore = ReadFileBytes(SettingsFilePath());
    StartCoordinator();
    ASSERT_TRUE(WriteRecord(DupeSlotName, Request(DupeOp::Add, ListKind::Subject, 11, "Kept")));
    ASSERT_TRUE(WriteRecord(DupeSlotName, Request(DupeOp::Add, ListKind::File, 11, "kept.rar")));
    EXPECT_EQ(coordinator->Close(false), 0);
    EXPECT_TRUE(coordinator->IsRunning());
    EXPECT_EQ(TestItem(ListKind::Subject, 12, "Kept"), Duplicate);
    // With save=1 a close writes the lists, so the missing file shows that the save waits for the
    // answer and does not run when the question comes up.
    EXPECT_FALSE(fs::exists(home / "dupesubj.lst"));
    EXPECT_EQ(ReadFileBytes(SettingsFilePath()), settingsBefore);

    EXPECT_EQ(coordinator->Close(true), 0);
    // The same two Adds, answered Yes this time. They must have outlived the refused close in
    // memory to be found in the files now.
    EXPECT_NE(ReadFileBytes(home / "dupesubj.lst").find("Kept"), std::string::npos);
    EXPECT_NE(ReadFileBytes(home / "dupefile.lst").find("kept.rar"), std::string::npos);

    // The next run loads them.
    StartCoordinator();
    EXPECT_EQ(TestItem(ListKind::Subject, 12, "Kept"), Duplicate);
    EXPECT_EQ(TestItem(ListKind::File, 12, "kept.rar"), Duplicate);
}

// Read-only files stand in for a full disk: the list and the settings cannot be written
// at close.
TEST_F(CoordinatorProgram, FilesThatCannotBeWrittenAtCloseAreAskedAboutAndNoKeepsItRunning) {
    WritePrivateProfileStringA("dupe", "save", "1", "kvncoord.ini");
    const std::string settingsBefore = ReadFileBytes(SettingsFilePath());
    // Made read-only only after the setting above is in the file, as the profile functions could
    // not write it afterwards.
    ASSERT_TRUE(SetFileAttributesA(SettingsFilePath().c_str(), FILE_ATTRIBUTE_READONLY));
    const std::string path = home / "dupesubj.lst";
    ASSERT_TRUE(WriteFileBytes(path, "1 as the user left it\r\n"));
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
    StartCoordinator();
    ASSERT_TRUE(WriteRecord(DupeSlotName, Request(DupeOp::Add, ListKind::Subject, 11, "Kept")));

    // Posted, not sent: a sent message would return only when the close is over, and the close
    // waits for the boxes that this same thread answers below.
    PostMessageA(coordinator->Frame(), WM_CLOSE, 0, 0);
    ASSERT_NE(coordinator->AnswerBox("Confirm", IDYES), "");
    const std::string question = coordinator->AnswerBox("Not saved", IDNO);
    // The settings file must come directly after the heading, so it is the first one named. The
    // list file is looked for on its own further down.
    EXPECT_NE(question.find("These files could not be written:\n\n" + SettingsFilePath() +
                            ": the file is read-only\n"),
              std::string::npos)
        << question;
    EXPECT_NE(question.find("dupesubj.lst: the file is read-only\n"), std::string::npos)
        << question;
    EXPECT_NE(question.find("Close Harvex Coordinator anyway?"), std::string::npos) << question;
    EXPECT_TRUE(coordinator->IsRunning()) << "No keeps it running";
    EXPECT_EQ(TestItem(ListKind::Subject, 12, "Kept"), Duplicate) << "with the list in memory";
    EXPECT_NE(
        coordinator->ItemText(IDC_NOTICES)
            .find("dupesubj.lst is read-only: it is left as it is, and the subject list's changes "
                  "are kept only until the coordinator closes."),
        std::string::npos)
        << coordinator->ItemText(IDC_NOTICES);
    EXPECT_TRUE(TraceHas("The close was called off: the lists and settings stay in memory"));

    // The refused close must leave nothing half done: the second one asks both questions again,
    // and only the Yes to "Not saved" ends the process.
    PostMessageA(coordinator->Frame(), WM_CLOSE, 0, 0);
    ASSERT_NE(coordinator->AnswerBox("Confirm", IDYES), "");
    ASSERT_NE(coordinator->AnswerBox("Not saved", IDYES), "");
    EXPECT_EQ(coordinator->WaitForExit(), 0) << "Yes closes it";
    // Closing anyway gives up the changes, not the user's file: the coordinator must not clear the
    // read-only mark to get its list written.
    EXPECT_EQ(ReadFileBytes(path), "1 as the user left it\r\n");
    EXPECT_NE(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_READONLY, 0u) << "still read-only";
    EXPECT_EQ(ReadFileBytes(SettingsFilePath()), settingsBefore);
    // Windows refuses to delete a read-only file, so the mark is taken off before TearDown and
    // home's cleanup remove these two.
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    SetFileAttributesA(SettingsFilePath().c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(CoordinatorProgram, AListFileLargerThanItsListIsToldAndKeptAsItWasBeforeItIsCut) {
    WritePrivateProfileStringA("dupe", "save", "1", "kvncoord.ini");
    std::string original;
    // No count= is set, so the list keeps 2048 entries, and 3000 lines are 952 too many.
    for (int i = 1; i <= 3000; ++i) {
        original += std::to_string(i) + " subject " + std::to_string(i) + "\r\n";
    }
    ASSERT_TRUE(WriteFileBytes(home / "dupesubj.lst", original));
    StartCoordinator();
    // Read right after the start: the user has to learn of the cut while the coordinator runs, not
    // when it closes.
    const std::string notices = coordinator->ItemText(IDC_NOTICES);
    EXPECT_NE(notices.find("dupesubj.lst holds 3000 entries; the subject list keeps 2048"),
              std::string::npos)
        << notices;
    EXPECT_NE(notices.find("kept as dupesubj.lst.bak"), std::string::npos) << notices;
    EXPECT_NE(notices.find("Preferences, Items to keep (or count= in [dupe] of kvncoord.ini)"),
              std::string::npos)
        << notices;
    // The last line of the file is the newest entry and so must survive the cut.
    EXPECT_EQ(TestItem(ListKind::Subject, 12, "subject 3000"), Duplicate);  // purges

    EXPECT_EQ(coordinator->Close(true), 0);
    // Compared inside EXPECT_TRUE, so that a difference does not print both files of 3000 lines.
    EXPECT_TRUE(ReadFileBytes(home / "dupesubj.lst.bak") == original) << "kept as it was";
    const std::string saved = ReadFileBytes(home / "dupesubj.lst");
    // One line for each entry. 1792 is 2048 less 256, an eighth of it: the purge goes below the
    // limit and not just down to it.
    EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), 1792);
}

TEST_F(CoordinatorProgram, EscapeAndEnterInThePanelDoNothing) {
    StartCoordinator();
    HWND list = GetDlgItem(coordinator->Panel(), IDC_TRACE_LOG);
    // In a dialog these keys normally become the commands IDCANCEL and IDOK. They are posted to a
    // control inside the panel, as a user's key presses would arrive there.
    for (WPARAM key : {VK_ESCAPE, VK_RETURN}) {
        PostMessageA(list, WM_KEYDOWN, key, 0);
        PostMessageA(list, WM_KEYUP, key, 0);
    }
    // The command Escape would turn into, posted directly, so that the panel's own answer to it is
    // tested however the keys are handled.
    PostMessageA(coordinator->Panel(), WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    EXPECT_EQ(TestItem(ListKind::Subject, 12, "after escape"), NotDuplicate);
    EXPECT_TRUE(IsWindowVisible(coordinator->Panel()));
    // Message boxes are dialogs, whose window class is #32770. Finding none titled "Confirm" shows
    // that the keys did not ask for a close either.
    EXPECT_EQ(FindWindowExA(nullptr, nullptr, "#32770", "Confirm"), nullptr);
}

TEST_F(CoordinatorProgram, TheFrameOpensAtThePanelsSizeAndCanOnlyGrow) {
    StartCoordinator();
    HWND frame = coordinator->Frame();
    LONG_PTR style = GetWindowLongPtrA(frame, GWL_STYLE);
    EXPECT_NE(style & WS_MAXIMIZEBOX, 0);
    EXPECT_NE(style & WS_THICKFRAME, 0);
    EXPECT_NE(style & WS_MINIMIZEBOX, 0);
    EXPECT_NE(GetMenu(frame), nullptr);
    // A client rectangle starts at 0,0, so its right and bottom are already its size. The window
    // rectangle is in screen coordinates and has to be subtracted.
    auto panelFillsTheFrame = [&] {
        RECT client{};
        RECT panel{};
        GetClientRect(frame, &client);
        GetWindowRect(coordinator->Panel(), &panel);
        return client.right == panel.right - panel.left &&
               client.bottom == panel.bottom - panel.top;
    };
    EXPECT_TRUE(panelFillsTheFrame());
    LONG_PTR panelStyle = GetWindowLongPtrA(coordinator->Panel(), GWL_STYLE);
    EXPECT_NE(panelStyle & WS_CHILD, 0);
    // WS_CAPTION is WS_BORDER and WS_DLGFRAME together. Testing for WS_DLGFRAME alone tells a
    // caption from the plain border the panel may have.
    EXPECT_EQ(panelStyle & WS_DLGFRAME, 0) << "a bordered child without caption";

    RECT opened{};
    GetWindowRect(frame, &opened);
    RECT log{};
    GetWindowRect(GetDlgItem(coordinator->Panel(), IDC_TRACE_LOG), &log);
    SetWindowPos(frame, nullptr, 0, 0, opened.right - opened.left + 250,
                 opened.bottom - opened.top + 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_TRUE(WaitUntil(panelFillsTheFrame));
    RECT grown{};
    GetWindowRect(GetDlgItem(coordinator->Panel(), IDC_TRACE_LOG), &grown);
    // The trace log takes up the whole growth: 250 more in width and 150 more in height, with
    // nothing left over for the other controls.
    EXPECT_EQ(grown.right - grown.left, log.right - log.left + 250) << "the trace log grows";
    EXPECT_EQ(grown.bottom - grown.top, log.bottom - log.top + 150);

    // Never smaller than it opened.
    SetWindowPos(frame, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT smallest{};
    GetWindowRect(frame, &smallest);
    // Asked for 100 by 100, the frame stops at the size it opened with, so the 250 and 150 added
    // before can be taken away again but nothing beyond them.
    EXPECT_EQ(smallest.right - smallest.left, opened.right - opened.left);
    EXPECT_EQ(smallest.bottom - smallest.top, opened.bottom - opened.top);
    EXPECT_TRUE(panelFillsTheFrame());
    EXPECT_EQ(TestItem(ListKind::Subject, 12, "still serving"), NotDuplicate);
}

TEST_F(CoordinatorProgram, LaunchStartsHarvexFromTheHomeDirectory) {
    StartCoordinator();
    // Launches that fail say so over the frame, with the path tried and the system's
    // reason, and where harvex.exe belongs when it is not there. Each box is answered and
    // gone before the next step, so no launch is left to start a program later.
    auto failedLaunch = [&] {
        coordinator->MenuCommand(CM_LAUNCH_HARVEX);
        HWND box = nullptr;
        // The assignment inside the condition is meant: it keeps the handle of the box just found,
        // whose text must be read before OK destroys it.
        EXPECT_TRUE(WaitUntil([&] { return (box = coordinator->Window("Launch new Harvex")); }));
        const std::string text = box != nullptr ? MessageBoxText(box) : "";
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        EXPECT_TRUE(WaitUntil([&] { return !coordinator->Window("Launch new Harvex"); }));
        return text;
    };
    const std::string tried =
        "Harvex could not be started from\n" + home.Path() + "\\harvex.exe\n\n";
    const std::string missing = failedLaunch();
    // rfind from position 0 can match only at the start, so this says that the text begins with
    // the path tried.
    EXPECT_EQ(missing.rfind(tried, 0), 0u) << missing;
    // Error 2 is the system's "file not found", the one case in which the text also says where
    // harvex.exe belongs.
    EXPECT_NE(missing.find("(error 2)"), std::string::npos) << missing;
    EXPECT_NE(missing.find("Put harvex.exe in the coordinator's home folder"), std::string::npos);
    // Now the file is there but cannot be run. The reason has another number, which is left open
    // here, and the advice on where to put harvex.exe must be gone.
    ASSERT_TRUE(WriteFileBytes(home / "harvex.exe", "not a program"));
    const std::string broken = failedLaunch();
    EXPECT_EQ(broken.rfind(tried, 0), 0u) << broken;
    EXPECT_NE(broken.find("(error "), std::string::npos) << broken;
    EXPECT_EQ(broken.find("Put harvex.exe"), std::string::npos) << broken;
    EXPECT_EQ(TestItem(ListKind::Subject, 12, "still serving"), NotDuplicate);
    // copy_file fails when its target exists, so the broken harvex.exe is removed first.
    fs::remove(home / "harvex.exe");
    fs::copy_file(ProgramPath("fake_harvex.exe"), home / "harvex.exe");
    coordinator->MenuCommand(CM_LAUNCH_HARVEX);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(home / "launched.txt"); }));
    // A second wait, because a file exists from the moment it is created, before its text has been
    // written.
    ASSERT_TRUE(WaitUntil([&] { return !ReadFileBytes(home / "launched.txt").empty(); }));
    // Compared as paths, so that the kind of slash does not matter.
    EXPECT_EQ(fs::path(ReadFileBytes(home / "launched.txt")), fs::path(home.Path()));
    // Windows does not delete a program file while it runs, so a remove that succeeds shows that
    // the process has ended. With an error code passed, the refused attempts return false and do
    // not throw, and the wait tries again.
    std::error_code busy;
    EXPECT_TRUE(WaitUntil([&] { return fs::remove(home / "harvex.exe", busy); }))
        << "the launched process ends on its own";
}

// A menu is the coordinator's own (Wine does not show one to another process), so what
// the opening "Harvex" menu did shows in the registry: a later hello of the killed
// instance's process id is new to it.
TEST_F(CoordinatorProgram, TheHarvexMenuLeavesOutInstancesWhoseProcessEnded) {
    StartCoordinator();
    // The long sleep keeps the instance alive until Terminate, so that it does not end by itself
    // and say goodbye first.
    auto killed = ChildProcess::Start(ProgramPath("harvex.exe"),
                                      "--server killed.example sleep 60000", home.Path(), false);
    ASSERT_NE(killed, nullptr);
    const std::string pid = std::to_string(killed->Id());
    // Without this hello the registry would not know the process, and the "New Hello" at the end
    // would prove nothing.
    ASSERT_TRUE(WaitForTrace("New Hello: Server = killed.example, PID = " + pid, ProgramStartLimit))
        << "harvex.exe did not say hello";
    killed->Terminate();  // no goodbye
    ASSERT_FALSE(killed->Running()) << "harvex.exe did not end";

    // The user opens the "Harvex" menu (Alt+H) and closes it again.
    PostMessageA(coordinator->Frame(), WM_SYSCOMMAND, SC_KEYMENU, 'h');
    HWND menu = nullptr;
    // #32768 is the window class of menus. Other programs may have one open too, so the search
    // goes through all of them until a visible one belongs to the coordinator.
    ASSERT_TRUE(WaitUntil([&] {
        for (HWND w = FindWindowExA(nullptr, nullptr, "#32768", nullptr); w != nullptr;
             w = FindWindowExA(nullptr, w, "#32768", nullptr)) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            if (owner == coordinator->ProcessId() && IsWindowVisible(w)) {
                menu = w;
                return true;
            }
        }
        return false;
    })) << "the Harvex menu did not open";
    // Two presses: the first closes the opened menu, the second leaves the menu bar, which stays
    // active after it.
    for (int escape = 0; escape < 2; ++escape) {
        PostMessageA(menu, WM_KEYDOWN, VK_ESCAPE, 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(menu); }));

    ASSERT_TRUE(WriteRecord(InfoSlotName, Hello(killed->Id(), "killed.example")));
    // Two lines in all: the instance's own hello and the one written here. With "Hello" in place
    // of "New Hello" in the second, the opening menu would not have dropped the ended process.
    ASSERT_TRUE(WaitUntil([&] { return coordinator->TraceLines().size() == 2; }));
    EXPECT_EQ(coordinator->TraceLines().back(), "New Hello: Server = killed.example, PID = " + pid)
        << "the ended instance was still in the registry";
    EXPECT_EQ(coordinator->Close(true), 0);
}

TEST_F(CoordinatorProgram, BadInputIsDroppedAndTheNextGoodTestIsAnsweredRight) {
    StartCoordinator();
    ASSERT_TRUE(WriteRecord(DupeSlotName, Request(DupeOp::Add, ListKind::Subject, 11, "Known")));
    // Good in its content but one byte short, so only the size of the message can tell that it is
    // not to be taken.
    DupeRequest shortAdd = Request(DupeOp::Add, ListKind::Subject, 11, "Short");
    ASSERT_TRUE(WriteSlot(DupeSlotName, &shortAdd, sizeof shortAdd - 1));
    HelloRecord shortHello = Hello(41, "short");
    ASSERT_TRUE(WriteSlot(InfoSlotName, &shortHello, sizeof shortHello - 4));
    ASSERT_TRUE(WriteSlot(LogsSlotName, "x", 1));
    DupeRequest unterminated = Request(DupeOp::Add, ListKind::File, 11, "");
    // Fills the three texts to their last byte, so no zero ends them. Different letters would show
    // in the trace if reading ran on from one field into the next.
    std::fill(std::begin(unterminated.nameText), std::end(unterminated.nameText), 'n');
    std::fill(std::begin(unterminated.fromText), std::end(unterminated.fromText), 'f');
    std::fill(std::begin(unterminated.subjectText), std::end(unterminated.subjectText), 's');
    ASSERT_TRUE(WriteRecord(DupeSlotName, unterminated));
    EXPECT_EQ(coordinator->Lookup(77), NoAnswer) << "a lookup for a process that sent nothing";

    // Thousands of records between two ticks.
    for (int i = 0; i < 3000; ++i) {
        ASSERT_TRUE(
            WriteRecord(DupeSlotName, Request(DupeOp::Add, ListKind::File, 11, std::to_string(i))));
    }
    EXPECT_EQ(TestItem(ListKind::Subject, 12, "Known"), Duplicate);
    EXPECT_EQ(TestItem(ListKind::Subject, 12, "Short"), NotDuplicate);
    // The newest of the 3000 Adds, which a purge of older entries does not take away.
    EXPECT_EQ(TestItem(ListKind::File, 12, "2999"), Duplicate);
    EXPECT_EQ(TestItem(ListKind::File, 12, std::string(255, 'n')), NotDuplicate);
    // Hellos are traced even with the switch off, so an empty trace shows that the short one was
    // dropped and not merely left unshown.
    EXPECT_TRUE(coordinator->TraceLines().empty()) << "the short hello was not taken";
    coordinator->Click(IDC_TRACE_ON);
    // Written again now that the trace is on, to see how the name was read: 256 times n, the whole
    // field and nothing of the one after it.
    ASSERT_TRUE(WriteRecord(DupeSlotName, unterminated));
    ASSERT_TRUE(WaitForTrace("Add File: " + std::string(256, 'n')));
    EXPECT_EQ(coordinator->Close(true), 0);
    // The daily log holds only the statistics the close wrote: the one-byte log message
    // was not taken.
    for (const fs::directory_entry& file : fs::directory_iterator(home.Path())) {
        const std::string text = ReadFileBytes(file.path().string());
        // Here at is the start of a line and end its line break. With a single line of 30
        // characters, end is 30, at becomes 32, the size of the text, and the loop stops as no
        // further break is found.
        std::size_t at = 0;
        for (std::size_t end = text.find("\r\n"); end != std::string::npos;
             at = end + 2, end = text.find("\r\n", at)) {
            EXPECT_EQ(text.compare(at, 18, "Statistics of the "), 0) << text.substr(at, end - at);
        }
        // Nothing may follow the last line break; an unfinished line would leave at short of the
        // size. A file without any break passes only when it is empty.
        EXPECT_EQ(at, text.size()) << file.path();
    }
}

TEST_F(CoordinatorProgram, ASecondCoordinatorSaysAnotherRunsAndEndsBeforeItHasAWindow) {
    StartCoordinator();
    // A directory of its own, so that anything the second coordinator wrote would show there and
    // not among the first one's files.
    fs::create_directories(home / "second");
    // Started as a plain child process, since this one is expected to show a message box and no
    // frame to drive.
    auto started = ChildProcess::Start(CoordinatorProcess::ExePath(), "", home / "second", false);
    ASSERT_NE(started, nullptr);
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] {
            box = FindProcessWindow(started->Id(), "Coordinator not started");
            return box != nullptr;
        },
        ProgramStartLimit))
        << "the second coordinator showed no message box";
    EXPECT_NE(MessageBoxText(box).find("Another Harvex Coordinator is already running"),
              std::string::npos)
        << MessageBoxText(box);
    // Checked while the box is still open, when the process surely runs. Peers look for the
    // coordinator by its title, so a second window of that name could draw their lookups away.
    EXPECT_EQ(FindProcessWindow(started->Id(), CoordinatorTitle), nullptr)
        << "no window a peer could find";
    EXPECT_EQ(FindWindowA(nullptr, CoordinatorTitle), coordinator->Frame());
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // An ordinary close ends with 0, so 3 lets whoever started the program tell this case from it.
    EXPECT_EQ(started->Wait(10000), std::optional<uint32_t>(3))
        << "the exit status says another coordinator runs";
    EXPECT_TRUE(fs::is_empty(home / "second")) << "it saved nothing";

    EXPECT_EQ(TestItem(ListKind::Subject, 12, "x"), NotDuplicate) << "the first one serves on";
    EXPECT_EQ(coordinator->Close(true), 0);
}

TEST_F(CoordinatorProgram, RecordsWrittenJustBeforeYesAreServedBeforeTheListsAndLogClose) {
    WritePrivateProfileStringA("dupe", "save", "1", "kvncoord.ini");
    StartCoordinator();
    // Writes to two slots in turn, so that both the list and the log have records waiting when the
    // question is answered.
    auto lastRecords = [] {
        for (int i = 0; i < 30; ++i) {
            const std::string n = std::to_string(i);
            EXPECT_TRUE(WriteRecord(DupeSlotName,
                                    Request(DupeOp::Add, ListKind::Subject, 11, "late " + n)));
            EXPECT_TRUE(WriteRecord(LogsSlotName, LogLine("late line " + n)));
        }
    };
    // Close runs lastRecords before it answers Yes, so these records can still be unread when the
    // close begins.
    EXPECT_EQ(coordinator->Close(true, lastRecords), 0);
    const std::string list = ReadFileBytes(home / "dupesubj.lst");
    // The first and the last record: if both are in the file, the final pass neither began late
    // nor stopped early.
    for (int i : {0, 29}) {
        EXPECT_NE(list.find("late " + std::to_string(i)), std::string::npos) << i;
    }
    std::time_t now = std::time(nullptr);
    char name[16];
    std::strftime(name, sizeof name, "news%m%d.log", std::localtime(&now));
    const std::string log = ReadFileBytes(home / name);
    EXPECT_NE(log.find("late line 0\r\n"), std::string::npos);
    EXPECT_NE(log.find("late line 29\r\n"), std::string::npos);
}

TEST_F(CoordinatorProgram, MessagesThatCarryNothingAreTakenLikeAnyOther) {
    StartCoordinator();
    ASSERT_TRUE(WriteRecord(DupeSlotName, Request(DupeOp::Add, ListKind::Subject, 11, "Known")));
    // A message of no bytes still takes a place in its slot. A pass that took a read of 0 bytes
    // for the end of the slot would stop at the first of these and keep the records behind them
    // waiting.
    for (const char* slot : {DupeSlotName, InfoSlotName, LogsSlotName}) {
        for (int i = 0; i < 1000; ++i) {
            ASSERT_TRUE(WriteSlot(slot, "", 0));
        }
    }
    // Stands behind the 1000 empty messages of its slot, so its trace line shows that the pass got
    // through them all.
    ASSERT_TRUE(WriteRecord(InfoSlotName, Hello(31, "after the empty ones")));
    EXPECT_EQ(TestItem(ListKind::Subject, 12, "Known"), Duplicate);
    EXPECT_EQ(TestItem(ListKind::Subject, 12, "Unknown"), NotDuplicate);
    EXPECT_TRUE(WaitForTrace("New Hello: Server = after the empty ones, PID = 31"));
}

}  // namespace
