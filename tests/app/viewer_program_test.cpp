// The list viewer and the entry editor in the coordinator program under Wine, opened from
// the menu as the user opens them (the commands are posted: each starts a modal loop),
// on lists that the test fills through the request mailslot. The rows themselves are
// drawn in the coordinator and are checked in-process (tests/dialogs); from here the
// test reads the row count, the counters and the editor's fields.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "dialogs/resource_ids.h"
#include "settings/profile_win.h"
#include "settings/settings_file.h"
#include "tests/support/coordinator_process_win.h"
#include "tests/support/mailslot_writer_win.h"
#include "tests/support/modal_script_win.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_records.h"
#include "tests/support/wait_until_win.h"
#include "window/input_dialog.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* ViewerCaption = "Dupe List Viewer";
constexpr const char* EditorCaption = "Dupe Checker Information";

// The visible top-level window titled title and owned by owner, or none.
HWND OwnedWindow(HWND owner, const std::string& title) {
    struct Search {
        HWND owner;
        const std::string* title;
        HWND found;
    } search{owner, &title, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            char text[256] = {};
            GetWindowTextA(window, text, sizeof text);
            if (IsWindowVisible(window) && GetWindow(window, GW_OWNER) == s->owner &&
                *s->title == text) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string Text(HWND dialog, int id) {
    char text[512] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

void Post(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

class ViewerProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::remove(ProfileFilePath(SettingsFileName()));
        coordinator = CoordinatorProcess::Start(home.Path());
        ASSERT_NE(coordinator, nullptr);
    }
    void TearDown() override {
        coordinator.reset();
        fs::remove(ProfileFilePath(SettingsFileName()));
    }

    // Adds entries through the request mailslot and waits until they are served.
    void AddEntries(ListKind kind, std::initializer_list<const char*> names) {
        for (const char* name : names) {
            ASSERT_TRUE(WriteRecord(DupeSlotName, Request(DupeOp::Add, kind, 11, name)));
        }
        Sync();
    }
    // Lets the coordinator serve what waits: a lookup that finds no answer runs passes.
    void Sync() const { EXPECT_EQ(coordinator->Lookup(999), LookupResult::NoAnswer); }

    // Opens a viewer with the menu command; none when it did not show.
    HWND OpenViewer(int command) const {
        coordinator->MenuCommand(command);
        return WaitFor(coordinator->Frame(), ViewerCaption);
    }
    // The window titled title over owner, once it shows; none when it did not.
    static HWND WaitFor(HWND owner, const char* title) {
        HWND found = nullptr;
        WaitUntil([&] { return (found = OwnedWindow(owner, title)) != nullptr; });
        return found;
    }
    static bool Gone(HWND window) {
        return WaitUntil([&] { return !IsWindow(window); });
    }
    // Waits until the viewer is back in front and its row count is count.
    static bool RowsAre(HWND viewer, LRESULT count) {
        return WaitUntil([&] {
            return IsWindowEnabled(viewer) &&
                   SendDlgItemMessageA(viewer, IDC_DUPE_ROWS, LB_GETCOUNT, 0, 0) == count;
        });
    }

    TempDir home;
    std::unique_ptr<CoordinatorProcess> coordinator;
};

TEST_F(ViewerProgram, EachListOpensFromItsMenuCommandWithItsRowsAndCounters) {
    AddEntries(ListKind::Subject, {"first subject", "second subject", "third subject"});
    AddEntries(ListKind::File, {"one.rar", "two.rar"});

    HWND viewer = OpenViewer(CM_DUPE_SUBJECT_LIST);
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(RowsAre(viewer, 3));
    EXPECT_EQ(Text(viewer, IDC_AGE_COUNTER), "3");
    EXPECT_EQ(Text(viewer, IDC_LIST_SIZE), "2048");
    EXPECT_EQ(Text(viewer, IDC_LIST_THRESH), "1792");
    EXPECT_EQ(Text(viewer, IDC_ENTRY_COUNT), "3");
    Post(viewer, IDOK);
    ASSERT_TRUE(Gone(viewer));

    viewer = OpenViewer(CM_DUPE_FILE_LIST);
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(RowsAre(viewer, 2));
    EXPECT_EQ(Text(viewer, IDC_ENTRY_COUNT), "2");
    PostMessageA(viewer, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Gone(viewer));
    EXPECT_EQ(coordinator->Close(true), 0);
}

TEST_F(ViewerProgram, DeleteAddEditAndFindThroughTheirButtons) {
    AddEntries(ListKind::Subject, {"alpha", "beta", "gamma"});
    HWND viewer = OpenViewer(CM_DUPE_SUBJECT_LIST);
    ASSERT_NE(viewer, nullptr);

    // Delete: No keeps the row, Yes removes it.
    SendDlgItemMessageA(viewer, IDC_DUPE_ROWS, LB_SETCURSEL, 1, 0);
    for (int answer : {IDNO, IDYES}) {
        Post(viewer, IDC_DUPE_DELETE);
        HWND box = WaitFor(viewer, "Confirm");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(MessageBoxText(box), "Remove beta from dupe list ?");
        Post(box, answer);
        ASSERT_TRUE(Gone(box));
    }
    ASSERT_TRUE(RowsAre(viewer, 2));
    EXPECT_EQ(Text(viewer, IDC_ENTRY_COUNT), "2");

    // Add through the editor.
    Post(viewer, IDC_DUPE_ADD);
    HWND editor = WaitFor(viewer, EditorCaption);
    ASSERT_NE(editor, nullptr);
    SetDlgItemTextA(editor, IDC_PATTERN, "delta");
    SendDlgItemMessageA(editor, IDC_SPECIFY_FROM, BM_CLICK, 0, 0);
    SetDlgItemTextA(editor, IDC_FROM_NAME, "Jo");
    Post(editor, IDOK);
    ASSERT_TRUE(Gone(editor));
    ASSERT_TRUE(RowsAre(viewer, 3));  // alpha, delta, gamma
    EXPECT_EQ(Text(viewer, IDC_AGE_COUNTER), "4");

    // Edit the added entry: the editor shows it, OK stores the change.
    SendDlgItemMessageA(viewer, IDC_DUPE_ROWS, LB_SETCURSEL, 1, 0);
    Post(viewer, IDC_DUPE_EDIT);
    editor = WaitFor(viewer, EditorCaption);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(Text(editor, IDC_PATTERN), "delta");
    EXPECT_EQ(Text(editor, IDC_FROM_NAME), "Jo");
    EXPECT_EQ(SendDlgItemMessageA(editor, IDC_NO_LINES, BM_GETCHECK, 0, 0), BST_CHECKED);
    SetDlgItemTextA(editor, IDC_PATTERN, "epsilon");
    Post(editor, IDOK);
    ASSERT_TRUE(Gone(editor));
    ASSERT_TRUE(WaitUntil([&] { return Text(viewer, IDC_AGE_COUNTER) == "5"; }));
    EXPECT_TRUE(RowsAre(viewer, 3));  // alpha, epsilon, gamma

    // Find with a hit, then Find-Next with none.
    Post(viewer, IDC_DUPE_FIND);
    HWND prompt = WaitFor(viewer, "Find");
    ASSERT_NE(prompt, nullptr);
    SetDlgItemTextA(prompt, TInputDialog::EditId, "GAM");
    Post(prompt, IDOK);
    ASSERT_TRUE(Gone(prompt));
    EXPECT_TRUE(WaitUntil(
        [&] { return SendDlgItemMessageA(viewer, IDC_DUPE_ROWS, LB_GETCURSEL, 0, 0) == 2; }));
    Post(viewer, IDC_DUPE_FIND_NEXT);
    HWND box = WaitFor(viewer, ViewerCaption);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(MessageBoxText(box), "No further entry matches the search text.");
    Post(box, IDOK);
    ASSERT_TRUE(Gone(box));

    Post(viewer, IDOK);
    ASSERT_TRUE(Gone(viewer));
    EXPECT_EQ(coordinator->Close(true), 0);
}

// Requests are served while the viewer is open; what they add shows at the next refill,
// here the one after the editor is cancelled.
TEST_F(ViewerProgram, ARequestServedWhileOpenShowsAfterTheNextRefill) {
    AddEntries(ListKind::Subject, {"alpha", "beta"});
    HWND viewer = OpenViewer(CM_DUPE_SUBJECT_LIST);
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(RowsAre(viewer, 2));

    AddEntries(ListKind::Subject, {"arrived while open"});
    EXPECT_EQ(SendDlgItemMessageA(viewer, IDC_DUPE_ROWS, LB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(Text(viewer, IDC_ENTRY_COUNT), "2");

    Post(viewer, IDC_DUPE_ADD);
    HWND editor = WaitFor(viewer, EditorCaption);
    ASSERT_NE(editor, nullptr);
    PostMessageA(editor, WM_CLOSE, 0, 0);
    ASSERT_TRUE(Gone(editor));
    EXPECT_TRUE(RowsAre(viewer, 3));
    EXPECT_EQ(Text(viewer, IDC_ENTRY_COUNT), "3");
    EXPECT_EQ(Text(viewer, IDC_AGE_COUNTER), "3");

    Post(viewer, IDOK);
    ASSERT_TRUE(Gone(viewer));
    EXPECT_EQ(coordinator->Close(true), 0);
}

}  // namespace
