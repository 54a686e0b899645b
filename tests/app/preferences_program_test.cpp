// The preferences in the coordinator program under Wine, opened from the menu as the user
// opens them: what OK and Cancel leave in kvncoord.ini when the coordinator next closes,
// OK with a count it refuses or one that drops entries, and what F1 does with and without
// a help file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "dialogs/resource_ids.h"
#include "settings/profile_win.h"
#include "settings/settings_file.h"
#include "tests/support/coordinator_process_win.h"
#include "tests/support/file_bytes.h"
#include "tests/support/mailslot_writer_win.h"
#include "tests/support/modal_steps_win.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_records.h"
#include "tests/support/wait_until_win.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* PreferencesCaption = "Dupe Checker Preferences";

int StoredSetting(const char* section, const char* key) {
    return static_cast<int>(GetPrivateProfileIntA(section, key, -12345, SettingsFileName()));
}

// A top-level window of class className in any process, or none.
HWND AnyWindowOfClass(const char* className) {
    return FindWindowA(className, nullptr);
}

class PreferencesProgram : public ::testing::Test {
  protected:
    void SetUp() override { fs::remove(ProfileFilePath(SettingsFileName())); }
    void TearDown() override {
        coordinator.reset();
        fs::remove(ProfileFilePath(SettingsFileName()));
    }
    void StartCoordinator() {
        coordinator = CoordinatorProcess::Start(home.Path());
        ASSERT_NE(coordinator, nullptr);
    }
    // Opens the preferences from the menu; none when they did not show.
    HWND OpenPreferences() const {
        coordinator->MenuCommand(CM_PREFERENCES);
        HWND dialog = nullptr;
        WaitUntil([&] { return (dialog = coordinator->Window(PreferencesCaption)) != nullptr; });
        return dialog;
    }
    // Closes the dialog with command id (or its close box, for WM_CLOSE) and waits until
    // it is gone.
    bool CloseDialog(HWND dialog, int id) const {
        if (id == WM_CLOSE) {
            PostMessageA(dialog, WM_CLOSE, 0, 0);
        } else {
            PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        }
        return WaitUntil([&] { return !IsWindow(dialog); });
    }
    // Presses OK in the dialog and waits for the message box titled caption over it.
    HWND PressOkFor(HWND dialog, const char* caption) const {
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        HWND box = nullptr;
        const bool shown = WaitUntil([&] {
            box = coordinator->Window(caption);
            return box != nullptr && GetWindow(box, GW_OWNER) == dialog;
        });
        return shown ? box : nullptr;
    }
    // Answers the message box with button id and waits until it is gone.
    static void Answer(HWND box, int id) {
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
    }
    // The control with the focus in the thread of window.
    static HWND FocusIn(HWND window) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
        return info.hwndFocus;
    }
    static void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
    static bool Checked(HWND dialog, int id) {
        return SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    static std::string Text(HWND dialog, int id) {
        char text[256] = {};
        GetDlgItemTextA(dialog, id, text, sizeof text);
        return text;
    }
    // Presses F1 in the dialog, as the user does: the key goes to the control with the
    // focus in the active window.
    static void PressF1(HWND dialog) { ASSERT_TRUE(PressKeyIn(dialog, VK_F1)); }

    TempDir home;
    std::unique_ptr<CoordinatorProcess> coordinator;
};

}  // namespace

TEST_F(PreferencesProgram, OkChangesTheSettingsFileAtTheNextClose) {
    StartCoordinator();
    HWND dialog = OpenPreferences();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(Checked(dialog, IDC_PREF_SUBJECT_FROM));
    EXPECT_FALSE(Checked(dialog, IDC_PREF_FILE_FROM)) << "the file list's From is off by default";
    EXPECT_EQ(Text(dialog, IDC_PREF_SUBJECT_COUNT), "2048");

    Click(dialog, IDC_PREF_SUBJECT_ENABLED);
    Click(dialog, IDC_PREF_SUBJECT_LINES);
    Click(dialog, IDC_PREF_FILE_SAVE);
    Click(dialog, IDC_PREF_FILE_FROM);
    SetDlgItemTextA(dialog, IDC_PREF_SUBJECT_COUNT, " 500 ");
    SetDlgItemTextA(dialog, IDC_PREF_FILE_COUNT, "1");
    ASSERT_TRUE(CloseDialog(dialog, IDOK));
    EXPECT_FALSE(fs::exists(ProfileFilePath(SettingsFileName())))
        << "the settings reach the file only when the coordinator closes";

    // Opened again, it shows what OK stored.
    dialog = OpenPreferences();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Text(dialog, IDC_PREF_SUBJECT_COUNT), "500");
    EXPECT_EQ(Text(dialog, IDC_PREF_FILE_COUNT), "1");
    ASSERT_TRUE(CloseDialog(dialog, IDCANCEL));

    ASSERT_EQ(coordinator->Close(true), 0);
    EXPECT_EQ(StoredSetting("dupe", "enabled"), 1);
    EXPECT_EQ(StoredSetting("dupe", "save"), 0);
    EXPECT_EQ(StoredSetting("dupe", "from"), 1);
    EXPECT_EQ(StoredSetting("dupe", "lines"), 0);
    EXPECT_EQ(StoredSetting("dupe", "count"), 500);
    EXPECT_EQ(StoredSetting("dupe_file", "enabled"), 0);
    EXPECT_EQ(StoredSetting("dupe_file", "save"), 1);
    EXPECT_EQ(StoredSetting("dupe_file", "from"), 1);
    EXPECT_EQ(StoredSetting("dupe_file", "lines"), 1);
    EXPECT_EQ(StoredSetting("dupe_file", "count"), 1);
    EXPECT_EQ(StoredSetting("dupe_file", "in_subject"), 1);
}

// The slip that once emptied a list: a count typed wrong is refused, and a count that
// drops entries asks first.
TEST_F(PreferencesProgram, OkRefusesABadCountAndAsksBeforeACountDropsEntries) {
    StartCoordinator();
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(WriteRecord(DupeSlotName, Request(DupeOp::Add, ListKind::Subject, 11,
                                                      "subject " + std::to_string(i))));
    }
    EXPECT_EQ(coordinator->Lookup(999), LookupResult::NoAnswer);  // the Adds are served
    HWND dialog = OpenPreferences();
    ASSERT_NE(dialog, nullptr);

    for (auto [field, typed] :
         {std::pair{IDC_PREF_SUBJECT_COUNT, "abc"}, std::pair{IDC_PREF_FILE_COUNT, "0"}}) {
        SetDlgItemTextA(dialog, field, typed);
        HWND box = PressOkFor(dialog, "Items to keep");
        ASSERT_NE(box, nullptr) << typed;
        EXPECT_NE(Text(box, 0xFFFF).find("must be a whole number from 1 to"), std::string::npos);
        EXPECT_NE(Text(box, 0xFFFF).find(std::string("\"") + typed + "\""), std::string::npos);
        Answer(box, IDOK);
        EXPECT_TRUE(IsWindowVisible(dialog));
        EXPECT_TRUE(WaitUntil([&] { return FocusIn(dialog) == GetDlgItem(dialog, field); }));
        SetDlgItemTextA(dialog, field, "2048");
    }

    SetDlgItemTextA(dialog, IDC_PREF_SUBJECT_COUNT, "16");
    for (int answer : {IDNO, IDYES}) {
        HWND box = PressOkFor(dialog, "Confirm");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(Text(box, 0xFFFF),
                  "The subject list holds 40 entries: keeping 16 items drops its 26 oldest "
                  "entries at its next request.\n\nDrop them?");
        Answer(box, answer);
        if (answer == IDNO) {
            EXPECT_TRUE(IsWindowVisible(dialog));
            EXPECT_EQ(coordinator->Lookup(999), LookupResult::NoAnswer);
            EXPECT_EQ(coordinator->Window(PreferencesCaption), dialog);
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(dialog); }));

    // The next request drops the 26 oldest; the 14 newest stay.
    ASSERT_TRUE(
        WriteRecord(DupeSlotName, Request(DupeOp::Test, ListKind::Subject, 12, "subject 25")));
    EXPECT_EQ(coordinator->Lookup(12), LookupResult::NotDuplicate);
    ASSERT_TRUE(
        WriteRecord(DupeSlotName, Request(DupeOp::Test, ListKind::Subject, 12, "subject 26")));
    EXPECT_EQ(coordinator->Lookup(12), LookupResult::Duplicate);
    ASSERT_EQ(coordinator->Close(true), 0);
    EXPECT_EQ(StoredSetting("dupe", "count"), 16);
    EXPECT_EQ(StoredSetting("dupe_file", "count"), 2048);
}

TEST_F(PreferencesProgram, CancelAndTheCloseBoxKeepTheSettingsFile) {
    const char* file = SettingsFileName();
    WritePrivateProfileStringA("dupe", "count", "300", file);
    WritePrivateProfileStringA("dupe_file", "from", "1", file);
    WritePrivateProfileStringA("dupe_file", "in_subject", "0", file);
    StartCoordinator();
    for (int closeWith : {IDCANCEL, static_cast<int>(WM_CLOSE)}) {
        HWND dialog = OpenPreferences();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(Text(dialog, IDC_PREF_SUBJECT_COUNT), "300");
        EXPECT_TRUE(Checked(dialog, IDC_PREF_FILE_FROM));
        Click(dialog, IDC_PREF_FILE_FROM);
        Click(dialog, IDC_PREF_SUBJECT_SAVE);
        SetDlgItemTextA(dialog, IDC_PREF_SUBJECT_COUNT, "7");
        ASSERT_TRUE(CloseDialog(dialog, closeWith));
    }
    ASSERT_EQ(coordinator->Close(true), 0);
    EXPECT_EQ(StoredSetting("dupe", "count"), 300);
    EXPECT_EQ(StoredSetting("dupe", "save"), 0);
    EXPECT_EQ(StoredSetting("dupe_file", "from"), 1);
    EXPECT_EQ(StoredSetting("dupe_file", "in_subject"), 0);
}

TEST_F(PreferencesProgram, WithoutAHelpFileF1SaysSoAndThePreferencesStayOpen) {
    StartCoordinator();
    // A help file that comes after start-up is not looked for.
    WriteFileBytes(home / "newshelp.hlp", "late");
    HWND dialog = OpenPreferences();
    ASSERT_NE(dialog, nullptr);
    PressF1(dialog);
    // The help's own text for the preferences, in a window of its own over the dialog,
    // which also says that the help file is missing.
    HWND box = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&] { return (box = coordinator->Window("Help: Dupe Checker Preferences")) != nullptr; }));
    EXPECT_EQ(GetWindow(box, GW_OWNER), dialog);
    EXPECT_EQ(Text(box, IDC_HELP_TEXT_NOTE).rfind("Unable to find help file NEWSHELP.HLP", 0), 0u);
    HWND body = GetDlgItem(box, IDC_HELP_TEXT_BODY);
    // Asked of the control itself: another process's window text is the system's copy.
    std::string text(static_cast<std::size_t>(SendMessageA(body, WM_GETTEXTLENGTH, 0, 0)) + 1,
                     '\0');
    text.resize(static_cast<std::size_t>(
        SendMessageA(body, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    EXPECT_EQ(text.rfind("Dupe Checker Preferences\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("\r\nItems to keep\r\n"), std::string::npos) << text;
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
    EXPECT_TRUE(IsWindowVisible(dialog));
    ASSERT_TRUE(CloseDialog(dialog, IDCANCEL));
    EXPECT_EQ(coordinator->Close(true), 0);
}

TEST_F(PreferencesProgram, WithAHelpFileF1StartsTheHelpViewer) {
    ASSERT_EQ(AnyWindowOfClass("MS_WINHELP"), nullptr) << "a help viewer is running already";
    WriteFileBytes(home / "newshelp.hlp", "not a real help file");
    StartCoordinator();
    HWND dialog = OpenPreferences();
    ASSERT_NE(dialog, nullptr);
    PressF1(dialog);
    HWND viewer = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return (viewer = AnyWindowOfClass("MS_WINHELP")) != nullptr; },
                          std::chrono::milliseconds(15000)));
    EXPECT_EQ(coordinator->Window("Error"), nullptr);
    if (viewer != nullptr) {
        DWORD viewerProcess = 0;
        GetWindowThreadProcessId(viewer, &viewerProcess);
        EXPECT_NE(viewerProcess, coordinator->ProcessId());
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, viewerProcess);
        ASSERT_NE(process, nullptr);
        TerminateProcess(process, 0);
        WaitForSingleObject(process, 5000);
        CloseHandle(process);
    }
    EXPECT_TRUE(IsWindowVisible(dialog));
    ASSERT_TRUE(CloseDialog(dialog, IDCANCEL));
    EXPECT_EQ(coordinator->Close(true), 0);
}
