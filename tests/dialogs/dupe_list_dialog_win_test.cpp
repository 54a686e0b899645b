// The list viewer and the entry editor in this process, on the program's resources: the
// steps of each test drive the dialogs from inside their modal loops, as the user would,
// and the list is changed between two steps as a served request changes it.
#include "dialogs/dupe_list_dialog_win.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialogs/resource_ids.h"
#include "settings/settings_values.h"
#include "tests/support/modal_script_win.h"
#include "tests/support/modal_steps_win.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until_win.h"
#include "util/display_win.h"
#include "window/input_dialog.h"

namespace {

// Each script step names the caption of the window it expects, so these must match the dialog
// titles. The viewer's caption is also the title of some of its message boxes, so a step on
// ViewerCaption may be handed a box instead of the viewer; such steps name their parameter "box".
constexpr const char* ViewerCaption = "Dupe List Viewer";
constexpr const char* EditorCaption = "Dupe Checker Information";

// The buffer starts zeroed, so a control that is missing or has no text gives an empty string.
// Text beyond 511 characters is cut.
std::string Text(HWND dialog, int id) {
    char text[512] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

// Windows may report the class in another letter case than the resource script uses, so callers
// should compare the result without regard to case.
std::string ClassOf(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// The message is sent, not posted: the list box has acted by the time this returns. The raw
// LRESULT is kept so that callers can compare it with LB_ERR.
LRESULT Rows(HWND viewer, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendDlgItemMessageA(viewer, IDC_DUPE_ROWS, msg, wParam, lParam);
}

// GoogleTest builds a new fixture for each test, so strings and list start afresh. A test fills
// the list through Add, writes its steps into a script and hands that to RunViewer. Steps that
// capture the fixture can change the same list while the viewer shows it.
class DupeListDialogTest : public ::testing::Test {
  protected:
    // SubjectList is read after CreateDupeLists has run, because that call is given this fixture's
    // string manager. The order of the two lines matters.
    void SetUp() override {
        CreateDupeLists(strings);
        list = SubjectList;
    }

    // Both texts are interned in the fixture's string manager before the list gets them. The
    // defaults, "n/a" and -1, are what an entry has when no name and no line count are specified.
    // The entry is returned so that a test can set its fields, such as the stamp.
    DupeEntry* Add(const std::string& key, const std::string& from = "n/a", int32_t lines = -1) {
        return list->Add(strings.Intern(key.c_str())->text, strings.Intern(from.c_str())->text,
                         lines);
    }
    // Four entries k1 to k4 in a list of size 4: the next Add purges k1 (as a request
    // served in the modal loop would) before it adds.
    void FillToThePurge() {
        // The keys go in one by one, so k1 is the oldest entry and also the first row once the
        // viewer has sorted them.
        list->SetSize(4);
        for (const char* key : {"k1", "k2", "k3", "k4"}) {
            Add(key);
        }
    }
    // The entries the list box holds, top to bottom.
    static std::vector<std::string> Shown(HWND viewer) {
        // The box has no LBS_HASSTRINGS, so it holds entry pointers and no text, and the text is
        // read through each pointer. Call this only when the rows are fresh: after a purge and
        // before the refill, a row can still point at a released entry.
        std::vector<std::string> texts;
        for (LRESULT i = 0; i < Rows(viewer, LB_GETCOUNT); ++i) {
            auto* e = reinterpret_cast<DupeEntry*>(Rows(viewer, LB_GETITEMDATA, i));
            texts.push_back(e->text);
        }
        return texts;
    }
    // Runs the viewer with the script's steps; true when every step ran in time.
    bool RunViewer(TModalScript& script, ViewerReach reach = {}) {
        // Execute returns only when the dialog has closed, so the last step of a script has to
        // close the viewer. The script is built before this call and its steps run inside Execute.
        TDupeListDialog viewer(nullptr, *list, std::move(reach));
        // Steps reach the dialog object through this pointer. It is cleared right after Execute
        // because the viewer is a local and dies when this function returns.
        viewerDialog = &viewer;
        viewer.Execute();
        viewerDialog = nullptr;
        // Both halves are needed: a viewer that closes early leaves steps undone, and a step that
        // waits too long counts as timed out.
        return script.Done() && !script.TimedOut();
    }

    TStringManager strings{sizeof(StringNode), 10};
    // Set by SetUp from SubjectList; the fixture does not delete it.
    TDupeStringManager* list = nullptr;
    // Null except while RunViewer is inside Execute, so only script steps may use it.
    TDupeListDialog* viewerDialog = nullptr;
};

TEST_F(DupeListDialogTest, TheControlsInTabOrder) {
    // One expected child window. A null text skips the text check, while an empty string demands
    // an empty one.
    struct Control {
        int id;
        const char* kind;
        const char* text;  // none: filled at run time
    };
    // The order here is part of the expectation: it is the order of the controls in the dialog and
    // so the order in which Tab visits those that take the focus. An id of -1 marks a control that
    // no code looks up.
    const std::vector<Control> viewerControls = {
        {IDOK, "Button", "OK"},
        {IDC_ROWS_FRAME, "Static", ""},
        {IDC_DUPE_ROWS, "ListBox", ""},
        {IDC_BUTTONS_DIVIDER, "Static", ""},
        {-1, "Static", ""},
        {-1, "Static", "AgeCounter:"},
        {IDC_AGE_COUNTER, "Static", nullptr},
        {-1, "Static", "Size:"},
        {IDC_LIST_SIZE, "Static", nullptr},
        {-1, "Static", "Thresh:"},
        {IDC_LIST_THRESH, "Static", nullptr},
        {-1, "Static", ""},
        {-1, "Static", "# Entries:"},
        {IDC_ENTRY_COUNT, "Static", nullptr},
        {-1, "Static", "Max Depth:"},
        {IDC_MAX_DEPTH, "Static", nullptr},
        {-1, "Static", "Avg Depth:"},
        {IDC_AVG_DEPTH, "Static", nullptr},
        {IDC_DUPE_ADD, "Button", "&Add"},
        {IDC_DUPE_DELETE, "Button", "&Delete"},
        {IDC_DUPE_EDIT, "Button", "&Edit"},
        {IDC_DUPE_FIND, "Button", "&Find"},
        {IDC_DUPE_FIND_NEXT, "Button", "Find-&Next"},
        {IDC_DUPE_EXPORT, "Button", "E&xport..."},
        {IDC_DUPE_IMPORT, "Button", "&Import..."},
        {IDC_DUPE_CLEAR, "Button", "C&lear"},
    };
    const std::vector<Control> editorControls = {
        {-1, "Button", "Pattern match string"},
        {IDC_PATTERN, "Edit", ""},
        {-1, "Button", "From (Poster/Author) name"},
        {IDC_NO_FROM, "Button", "Do not specify"},
        {IDC_SPECIFY_FROM, "Button", "Specify this name:"},
        {IDC_FROM_NAME, "Edit", ""},
        {-1, "Button", "Message Line count"},
        {IDC_NO_LINES, "Button", "Do not specify"},
        {IDC_SPECIFY_LINES, "Button", "Use this line count:"},
        {IDC_LINE_COUNT, "Edit", ""},
        {-1, "Static", ""},
        {IDOK, "Button", "OK"},
        {IDCANCEL, "Button", "Cancel"},
    };
    // Walks the child windows in Z order, which for a dialog is the order its template creates
    // them in, and compares them one by one with the table.
    auto check = [](HWND dialog, const std::vector<Control>& expected) {
        std::size_t i = 0;
        for (HWND c = GetWindow(dialog, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
            // Leaves the lambda before the table is read past its end when the dialog has more
            // controls than expected. A dialog with too few is caught by the count after the loop.
            ASSERT_LT(i, expected.size());
            // The index has moved on by the time it is printed, so a failure message counts from
            // 1: the OK button of the viewer is reported as 1.
            const Control& e = expected[i++];
            // The template keeps ids in 16 bits, so an id of -1 can come back as 65535. The cast
            // turns 0xFFFF into -1 again and leaves small positive ids as they are.
            EXPECT_EQ(static_cast<int16_t>(GetDlgCtrlID(c)), e.id) << i;
            EXPECT_STRCASEEQ(ClassOf(c).c_str(), e.kind) << i;
            if (e.text != nullptr) {
                char text[128] = {};
                GetWindowTextA(c, text, sizeof text);
                EXPECT_STREQ(text, e.text) << i;
            }
        }
        EXPECT_EQ(i, expected.size());
    };
    TModalScript script;
    script
        .On(ViewerCaption,
            [&](HWND viewer) {
                check(viewer, viewerControls);
                LONG style = GetWindowLongA(GetDlgItem(viewer, IDC_DUPE_ROWS), GWL_STYLE);
                // The mask holds three styles and the expected value two, so this also demands
                // that LBS_HASSTRINGS is off. That makes the box keep bare entry pointers and ask
                // its owner for the order.
                EXPECT_EQ(style & (LBS_SORT | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS),
                          LBS_SORT | LBS_OWNERDRAWFIXED);
                // The click is posted because the editor is modal: a handler run from here would
                // not return until the editor had closed, and this step has to end before the next
                // one can drive it.
                PostClick(viewer, IDC_DUPE_ADD);
            })
        .On(EditorCaption,
            [&](HWND editor) {
                check(editor, editorControls);
                for (int id : {IDC_PATTERN, IDC_FROM_NAME, IDC_LINE_COUNT}) {
                    // Without ES_AUTOHSCROLL an edit control takes no more text than fits its
                    // width.
                    EXPECT_EQ(GetWindowLongA(GetDlgItem(editor, id), GWL_STYLE) & ES_AUTOHSCROLL, 0)
                        << id;
                }
                // Two groups of two: checking one button of a pair leaves the other pair.
                SendDlgItemMessageA(editor, IDC_SPECIFY_FROM, BM_CLICK, 0, 0);
                EXPECT_EQ(IsDlgButtonChecked(editor, IDC_NO_FROM), BST_UNCHECKED);
                EXPECT_EQ(IsDlgButtonChecked(editor, IDC_NO_LINES), BST_CHECKED);
                PostMessageA(editor, WM_CLOSE, 0, 0);
            })
        .On(ViewerCaption, [](HWND viewer) { PostClick(viewer, IDOK); });
    EXPECT_TRUE(RunViewer(script));
}

TEST_F(DupeListDialogTest, OpensWithSortedRowsFixedRowsAndTheCounters) {
    // The keys mix letter cases and one high byte, and go in unsorted, so the order seen below is
    // the viewer's work.
    for (const char* key : {"beta", "Alpha", "\xE9t\xE9", "gamma", "alpha2"}) {
        Add(key);
    }
    TModalScript script;
    script.On(ViewerCaption, [&](HWND viewer) {
        // Letter case does not count, so "Alpha" stands before "alpha2" and both before "beta".
        // The high byte comes first, as it does when characters compare as signed: 0xE9 is then
        // -23, below any letter.
        EXPECT_EQ(Shown(viewer),
                  (std::vector<std::string>{"\xE9t\xE9", "Alpha", "alpha2", "beta", "gamma"}));
        // The row height follows the stock fixed font, the same font in which RowPicture draws.
        EXPECT_EQ(Rows(viewer, LB_GETITEMHEIGHT),
                  FontHeight(static_cast<HFONT>(GetStockObject(SYSTEM_FIXED_FONT))));
        // Opening selects nothing, so a command that needs an entry has to cope with LB_ERR.
        EXPECT_EQ(Rows(viewer, LB_GETCURSEL), LB_ERR);
        list->BuildChain();
        // Each Add moved the counter on by one, so five entries leave it at 5.
        EXPECT_EQ(Text(viewer, IDC_AGE_COUNTER), "5");
        EXPECT_EQ(Text(viewer, IDC_LIST_SIZE), "2048");
        EXPECT_EQ(Text(viewer, IDC_LIST_THRESH), "1792");
        EXPECT_EQ(Text(viewer, IDC_ENTRY_COUNT), "5");
        EXPECT_EQ(Text(viewer, IDC_MAX_DEPTH), std::to_string(list->MaxDepth()));
        EXPECT_EQ(Text(viewer, IDC_AVG_DEPTH), std::to_string(list->AvgDepth()));
        PostMessageA(viewer, WM_CLOSE, 0, 0);
    });
    EXPECT_TRUE(RunViewer(script));
}

// The list box sorting by itself, through the viewer's compare answer, puts the rows in
// the same order as the viewer's own fill.
TEST_F(DupeListDialogTest, TheListBoxSortsLikeTheFill) {
    std::vector<std::string> keys;
    // 7919 and 1000 share no factor, so the 300 numbers differ from each other. For i = 1 the
    // number is 919, the mark is "b" and it goes in at place 1: "xb919". For i = 2 the number is
    // 838 and the mark "C" goes in at place 2: "x8C38".
    for (int i = 0; i < 300; ++i) {
        // Distinct texts with letters of both cases and high bytes in varying places.
        std::string key = "x" + std::to_string((i * 7919) % 1000);
        // Every fifth key gets a high byte. There i % 60 is at most 55, so the mark runs from 0xC0
        // to 0xF7 and stays within one byte. The others get a lower case letter when i is odd and
        // an upper case one when it is even.
        const char mark =
            static_cast<char>(i % 5 == 0 ? 0xC0 + i % 60 : (i % 2 ? 'a' : 'A') + i % 26);
        // The place is 0, 1 or 2. The key has at least two characters at this point, "x" and a
        // digit, so place 2 is at worst its end, where an insert is still valid.
        key.insert(key.begin() + i % 3, mark);
        // A text that has already been made is skipped, so each exact text is added once.
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
            continue;
        }
        keys.push_back(key);
        Add(key);
    }
    TModalScript script;
    script.On(ViewerCaption, [&](HWND viewer) {
        // Taken before the box is emptied; this is the order the viewer's own fill produced.
        std::vector<std::string> filled = Shown(viewer);
        std::vector<DupeEntry*> entries;
        // The entries are collected in the order the list itself hands them out, not in row order,
        // so that the box has real sorting to do.
        for (DupeEntry* e = list->FirstEntry(); e != nullptr;
             e = TDupeStringManager::NextEntry(e)) {
            entries.push_back(e);
        }
        // This empties the box only. The entries belong to the list, so the pointers just
        // collected stay good.
        Rows(viewer, LB_RESETCONTENT);
        for (DupeEntry* e : entries) {
            // With LBS_SORT and no LBS_HASSTRINGS the box stores the pointer as item data and
            // sends WM_COMPAREITEM to the viewer to find its place. The result therefore rests on
            // the viewer's answers to that message.
            Rows(viewer, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e));
        }
        std::vector<std::string> sorted = Shown(viewer);
        ASSERT_EQ(sorted.size(), filled.size());
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            // Two texts that differ only in ways the compare ignores may stand in either order, so
            // the rows are matched by CompareDupeTexts and not character by character.
            EXPECT_EQ(CompareDupeTexts(sorted[i].c_str(), filled[i].c_str()), 0) << i;
        }
        PostMessageA(viewer, WM_CLOSE, 0, 0);
    });
    EXPECT_TRUE(RunViewer(script));
}

// Draws row 0 into a bitmap as the list box would and reads the pixels back.
class RowPicture {
  public:
    // Builds the same message the list box would send and gives it a memory bitmap to draw in, so
    // the result does not depend on whether the viewer is visible or covered. The state picks the
    // normal or the selected look, and the width can differ from that of the real rows.
    RowPicture(HWND viewer, UINT state, LONG width = 600, UINT row = 0) : width(width) {
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        // The bitmap is made to match the screen, not the new memory DC: a fresh memory DC holds a
        // one-colour bitmap, and one made to match it would lose the colours the tests look for.
        bitmap = CreateCompatibleBitmap(screen, width, Height);
        ReleaseDC(nullptr, screen);
        // The DC's first bitmap is kept so that the destructor can put it back.
        old = SelectObject(dc, bitmap);
        // The memory DC starts with another font. With the fixed font every character has the same
        // width, which lets Shows turn column numbers into pixels.
        SelectObject(dc, GetStockObject(SYSTEM_FIXED_FONT));
        DRAWITEMSTRUCT item{};
        item.CtlType = ODT_LISTBOX;
        item.CtlID = IDC_DUPE_ROWS;
        item.itemID = row;
        item.itemAction = ODA_DRAWENTIRE;
        item.itemState = state;
        item.hwndItem = GetDlgItem(viewer, IDC_DUPE_ROWS);
        item.hDC = dc;
        item.rcItem = RECT{0, 0, width, Height};
        // The item data is fetched from the box as it stands, so after a purge it is the old
        // pointer. It is only passed on here, not followed.
        item.itemData = static_cast<ULONG_PTR>(Rows(viewer, LB_GETITEMDATA, row));
        // Sent to the viewer, which is the box's parent and draws the rows. The drawing is
        // complete when the call returns, so the pixels can be read at once.
        SendMessageA(viewer, WM_DRAWITEM, IDC_DUPE_ROWS, reinterpret_cast<LPARAM>(&item));
        charWidth = TextWidth(dc, "0");
    }
    ~RowPicture() {
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first, then the bitmap and then the DC are deleted.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    int CharWidth() const { return charWidth; }
    // Whether a pixel of colour shows between columns first and last (in characters).
    bool Shows(COLORREF colour, int first, int last) const {
        // The first column is included and the last is not. With characters 8 pixels wide, columns
        // 7 to 13 are x = 56 to 103. Columns beyond the picture's width are not read and count as
        // not showing the colour.
        for (int x = first * charWidth; x < last * charWidth && x < width; ++x) {
            for (int y = 0; y < Height; ++y) {
                // The colour must match exactly, so a blended pixel does not count. The stock
                // fixed font is a bitmap font and is drawn in solid colour.
                if (GetPixel(dc, x, y) == colour) {
                    return true;
                }
            }
        }
        return false;
    }
    // GetPixel gives CLR_INVALID for a point outside the bitmap, so x must be below the picture's
    // width and y below Height.
    COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }

    static constexpr int Height = 16;

  private:
    LONG width;
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    int charWidth = 8;
};

TEST_F(DupeListDialogTest, DrawsTheFourColumnsInTheirColours) {
    // Add gives the entry a stamp of its own. It is overwritten with 7 so that the first column
    // has a known figure.
    Add("the subject", "Jo", 40)->stamp = 7;
    TModalScript script;
    script.On(ViewerCaption, [&](HWND viewer) {
        {
            RowPicture row(viewer, 0);
            // The text ends at column 36, far left of x = 590, so this pixel shows the row's
            // background.
            EXPECT_EQ(row.At(590, 1), cfg::color[15]);
            // The four columns are cut by character count: 7 for the stamp, 6 for the line count
            // and 12 for the name, so the subject starts at 7 + 6 + 12 = 25. Its 11 characters end
            // at 36.
            EXPECT_TRUE(row.Shows(cfg::color[16], 0, 7));    // "      7"
            EXPECT_TRUE(row.Shows(cfg::color[17], 7, 13));   // "    40"
            EXPECT_TRUE(row.Shows(cfg::color[18], 13, 25));  // " Jo         "
            EXPECT_TRUE(row.Shows(cfg::color[19], 25, 36));  // "the subject"
            // Nothing in the subject's colour may stand left of column 25. This can hold only
            // while that colour differs from those of the background and of the other three
            // columns.
            EXPECT_FALSE(row.Shows(cfg::color[19], 0, 25));
        }
        {
            // A selected row takes its colours from the second table, color_i, at the same
            // indexes.
            RowPicture selected(viewer, ODS_SELECTED);
            EXPECT_EQ(selected.At(590, 1), cfg::color_i[15]);
            EXPECT_TRUE(selected.Shows(cfg::color_i[19], 25, 36));
        }
        PostMessageA(viewer, WM_CLOSE, 0, 0);
    });
    EXPECT_TRUE(RunViewer(script));
}

TEST_F(DupeListDialogTest, DeleteAsksAndRemovesOnlyOnYes) {
    for (const char* key : {"a", "b", "c"}) {
        Add(key);
    }
    TModalScript script;
    script
        .On(ViewerCaption,
            [](HWND viewer) {
                PostClick(viewer, IDC_DUPE_DELETE);  // nothing selected
            })
        .On(ViewerCaption,
            [this](HWND box) {
                // This window is the message box, not the viewer, although both have the same
                // caption.
                EXPECT_EQ(MessageBoxText(box),
                          "No entry is selected: select one in the list first.");
                // Ownership matters because a modal box disables its owner: with the viewer as
                // owner, no second command can be started under the open question.
                EXPECT_EQ(GetWindow(box, GW_OWNER), viewerDialog->Handle());
                PostClick(box, IDOK);
            })
        .On(ViewerCaption,
            [](HWND viewer) {
                // A selection set by message brings no LBN_SELCHANGE, so the command has to ask
                // the box for its selection when it runs.
                Rows(viewer, LB_SETCURSEL, 1);
                PostClick(viewer, IDC_DUPE_DELETE);
            })
        .On("Confirm",
            [this](HWND box) {
                EXPECT_EQ(MessageBoxText(box), "Remove b from dupe list ?");
                EXPECT_EQ(GetWindow(box, GW_OWNER), viewerDialog->Handle());
                EXPECT_EQ(MessageBoxIcon(box), WarningIcon()) << "a question that deletes";
                PostClick(box, IDNO);
            })
        .On(ViewerCaption,
            [](HWND viewer) {
                EXPECT_EQ(Shown(viewer), (std::vector<std::string>{"a", "b", "c"}));
                // Nothing is selected again here: the answer No must leave b selected for the
                // second try.
                PostClick(viewer, IDC_DUPE_DELETE);
            })
        .On("Confirm", [](HWND box) { PostClick(box, IDYES); })
        .On(ViewerCaption,
            [](HWND viewer) {
                EXPECT_EQ(Shown(viewer), (std::vector<std::string>{"a", "c"}));
                // The refill keeps the position, not the entry. With row 1 gone from a, b, c,
                // position 1 now belongs to c, so pressing Delete again goes on down the list.
                EXPECT_EQ(Rows(viewer, LB_GETCURSEL), 1) << "c moved up into the place";
                EXPECT_EQ(Text(viewer, IDC_ENTRY_COUNT), "2");
                PostClick(viewer, IDC_DUPE_DELETE);
            })
        .On("Confirm", [](HWND box) { PostClick(box, IDYES); })
        .On(ViewerCaption, [](HWND viewer) {
            EXPECT_EQ(Shown(viewer), (std::vector<std::string>{"a"}));
            // Position 1 no longer exists when only a is left, so the selection is dropped and not
            // moved up to a.
            EXPECT_EQ(Rows(viewer, LB_GETCURSEL), LB_ERR) << "the last row went";
            PostClick(viewer, IDOK);
        });
    EXPECT_TRUE(RunViewer(script));
}

TEST_F(DupeListDialogTest, TheDeleteKeyInTheRowsActsAsTheDeleteButton) {
    for (const char* key : {"a", "b", "c", "d"}) {
        Add(key);
    }
    TModalScript script;
    script
        .On(ViewerCaption,
            [](HWND viewer) {
                Rows(viewer, LB_SETCURSEL, 1);
                // A key goes to the window with the focus, so the rows need it first. A list box
                // has no action of its own for Delete, which leaves the command to the viewer.
                SetFocus(GetDlgItem(viewer, IDC_DUPE_ROWS));
                EXPECT_TRUE(PressKeyIn(viewer, VK_DELETE));
            })
        .On("Confirm",
            [](HWND box) {
                EXPECT_EQ(MessageBoxText(box), "Remove b from dupe list ?");
                PostClick(box, IDYES);
            })
        .On(ViewerCaption,
            [](HWND viewer) {
                EXPECT_EQ(Shown(viewer), (std::vector<std::string>{"a", "c", "d"}));
                // Other keys keep their own meaning in the rows.
                SetFocus(GetDlgItem(viewer, IDC_DUPE_ROWS));
                // After the delete the selection is at position 1, which is now c, so Down should
                // take it to d at position 2.
                EXPECT_TRUE(PressKeyIn(viewer, VK_DOWN));
            })
        .On(ViewerCaption, [](HWND viewer) {
            // The wait allows for the key being handled a little after this step starts. The three
            // rows checked next show that Down removed nothing.
            EXPECT_TRUE(WaitUntil([&] { return Rows(viewer, LB_GETCURSEL) == 2; }));
            EXPECT_EQ(Shown(viewer).size(), 3u);
            PostClick(viewer, IDOK);
        });
    EXPECT_TRUE(RunViewer(script));
}

TEST_F(DupeListDialogTest, TheEditorsCancelButtonChangesNothing) {
    Add("kept");
    TModalScript script;
    script
        .On(ViewerCaption,
            [](HWND viewer) {
                Rows(viewer, LB_SETCURSEL, 0);
                PostClick(viewer, IDC_DUPE_EDIT);
            })
        .On(EditorCaption,
            [](HWND editor) {
                RECT ok{};
                RECT cancel{};
                GetWindowRect(GetDlgItem(editor, IDOK), &ok);
                GetWindowRect(GetDlgItem(editor, IDCANCEL), &cancel);
                EXPECT_EQ(ok.top, cancel.top) << "beside OK";
                EXPECT_GT(cancel.left, ok.right);
                SetDlgItemTextA(editor, IDC_PATTERN, "changed");
                // Sent, not posted, so the button has handled the click before this step ends. The
                // text typed just before must be thrown away.
                SendMessageA(GetDlgItem(editor, IDCANCEL), BM_CLICK, 0, 0);
            })
        .On(ViewerCaption, [this](HWND viewer) {
            EXPECT_EQ(Shown(viewer), (std::vector<std::string>{"kept"}));
            // An add would have moved the counter to 2, so 1 shows that nothing was added, not
            // even an equal entry in place of the old one.
            EXPECT_EQ(list->ageCounter, 1);
            PostClick(viewer, IDOK);
        });
    EXPECT_TRUE(RunViewer(script));
}

// Where a control of the viewer is, in its client coordinates.
RECT PlaceOf(HWND viewer, HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    // GetWindowRect gives screen coordinates. A null source window stands for the screen, and the
    // RECT is passed as two points, its top left and bottom right corners, so both are moved.
    MapWindowPoints(nullptr, viewer, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Shared edges count as inside, so a rectangle is inside itself.
bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

// The layout that holds at any size: every control inside the client area, the counters
// inside their frames above the rows, the rows inside their frame, and the buttons in one
// row below the divider, apart, with OK at the right.
void ExpectTheLayoutHolds(HWND viewer, const char* size) {
    RECT area{};
    GetClientRect(viewer, &area);
    HWND dividerLine = GetDlgItem(viewer, IDC_BUTTONS_DIVIDER);
    for (HWND c = GetWindow(viewer, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        // The divider is left out because it may reach past both sides of the client area; it has
        // checks of its own below.
        if (c != dividerLine) {
            EXPECT_TRUE(Inside(PlaceOf(viewer, c), area)) << size << " control " << GetDlgCtrlID(c);
        }
    }
    const RECT rows = PlaceOf(viewer, GetDlgItem(viewer, IDC_DUPE_ROWS));
    const RECT frame = PlaceOf(viewer, GetDlgItem(viewer, IDC_ROWS_FRAME));
    const RECT divider = PlaceOf(viewer, GetDlgItem(viewer, IDC_BUTTONS_DIVIDER));
    EXPECT_TRUE(Inside(rows, frame)) << size;
    EXPECT_LT(frame.bottom, divider.top) << size;
    // The divider spans the width: its ends may lie under the window's edges.
    EXPECT_LE(divider.left, 0) << size;
    EXPECT_GE(divider.right, area.right) << size;
    // The overhang is limited as well: 8 pixels or more on the right would mean that the line was
    // not resized with the window.
    EXPECT_LT(divider.right - area.right, 8) << size;
    for (int id : {IDC_AGE_COUNTER, IDC_LIST_SIZE, IDC_LIST_THRESH, IDC_ENTRY_COUNT, IDC_MAX_DEPTH,
                   IDC_AVG_DEPTH}) {
        EXPECT_LT(PlaceOf(viewer, GetDlgItem(viewer, id)).bottom, frame.top) << size << " " << id;
    }
    // The array gives the order from left to right that the loop demands, with OK last and so at
    // the right. Export, Import and Clear are held only to the check against the client area.
    const int buttons[] = {IDC_DUPE_ADD,  IDC_DUPE_DELETE,    IDC_DUPE_EDIT,
                           IDC_DUPE_FIND, IDC_DUPE_FIND_NEXT, IDOK};
    RECT previous{};
    for (int id : buttons) {
        const RECT b = PlaceOf(viewer, GetDlgItem(viewer, id));
        EXPECT_GT(b.top, divider.bottom) << size << " button " << id;
        // The first button has no neighbour to its left, and previous is still all zero at that
        // point. From the second on, each must share the top edge and start beyond the right edge
        // of the one before.
        if (id != buttons[0]) {
            EXPECT_EQ(b.top, previous.top) << size << " button " << id;
            EXPECT_GT(b.left, previous.right) << size << " button " << id;
        }
        previous = b;
    }
}

TEST_F(DupeListDialogTest, AResizedViewerKeepsItsLayoutAndGivesTheTextTheWidth) {
    const std::string subject =
        "A subject of seventy characters, which a wide viewer shows whole (1/1)";
    // The column sums below count on exactly 70 characters, so a change to the subject stops the
    // test here.
    ASSERT_EQ(subject.size(), 70u);
    Add(subject, "Jo", 100);
    TModalScript script;
    script.On(ViewerCaption, [&](HWND viewer) {
        const LONG style = GetWindowLongA(viewer, GWL_STYLE);
        EXPECT_NE(style & WS_THICKFRAME, 0);
        EXPECT_NE(style & WS_MAXIMIZEBOX, 0);
        // It opens at its template's size.
        RECT area{};
        GetClientRect(viewer, &area);
        // These are dialog units, the client size given in the viewer's template. MapDialogRect
        // turns them into pixels by the dialog's font, so the check holds at other font sizes, but
        // the numbers have to follow the template when it changes.
        RECT template_{0, 0, 275, 190};
        MapDialogRect(viewer, &template_);
        EXPECT_EQ(area.right, template_.right);
        EXPECT_EQ(area.bottom, template_.bottom);
        ExpectTheLayoutHolds(viewer, "template");
        RECT first{};
        GetWindowRect(viewer, &first);
        // Kept from before the resize: the growth of the rows is measured against it.
        const RECT firstRows = PlaceOf(viewer, GetDlgItem(viewer, IDC_DUPE_ROWS));

        // It does not go below that size.
        MINMAXINFO limits{};
        // The minimum is a size for the whole window, frame and caption included, so it is
        // compared with the window rectangle and not with the client area.
        SendMessageA(viewer, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
        EXPECT_EQ(limits.ptMinTrackSize.x, first.right - first.left);
        EXPECT_EQ(limits.ptMinTrackSize.y, first.bottom - first.top);

        // Wider and taller: the rows take what it grew by, and the whole subject shows.
        SetWindowPos(viewer, nullptr, 0, 0, 980, 600, SWP_NOZORDER | SWP_NOMOVE);
        ExpectTheLayoutHolds(viewer, "980x600");
        RECT grown{};
        GetClientRect(viewer, &grown);
        const RECT rows = PlaceOf(viewer, GetDlgItem(viewer, IDC_DUPE_ROWS));
        // Comparing growth with growth leaves the margins out of the sum: the rows must gain
        // exactly what the client area gained, first across and then down.
        EXPECT_EQ(rows.right - rows.left - (firstRows.right - firstRows.left),
                  grown.right - area.right);
        EXPECT_EQ(rows.bottom - rows.top - (firstRows.bottom - firstRows.top),
                  grown.bottom - area.bottom);
        RECT inner{};
        // The client width of the box leaves out its border and any scroll bar, so it is the room
        // a row really has.
        GetClientRect(GetDlgItem(viewer, IDC_DUPE_ROWS), &inner);
        {
            // This picture is no wider than the rows were at the template's size. Characters 60 to
            // 70 of the subject stand at columns 85 to 95, from x = 680 with characters 8 pixels
            // wide.
            RowPicture narrow(viewer, 0, firstRows.right - firstRows.left - 20);
            EXPECT_FALSE(narrow.Shows(cfg::color[19], 25 + 60, 25 + 70))
                << "the template's width cuts the subject";
            RowPicture wide(viewer, 0, inner.right);
            // Columns 0 to 95 must fit first, 760 pixels with characters 8 pixels wide; otherwise
            // the next check would fail for lack of room and not because of the drawing.
            ASSERT_GE(inner.right, (25 + 70) * wide.CharWidth());
            EXPECT_TRUE(wide.Shows(cfg::color[19], 25 + 67, 25 + 70)) << "its last characters";
        }

        // Maximised.
        ShowWindow(viewer, SW_MAXIMIZE);
        EXPECT_TRUE(IsZoomed(viewer));
        ExpectTheLayoutHolds(viewer, "maximised");
        // Restoring goes back to the 980 by 600 window, so the layout is checked on the way down
        // as well as on the way up.
        ShowWindow(viewer, SW_RESTORE);
        ExpectTheLayoutHolds(viewer, "restored");
        PostClick(viewer, IDOK);
    });
    EXPECT_TRUE(RunViewer(script));
}

TEST_F(DupeListDialogTest, EachCounterHasRoomForTenDigits) {
    TModalScript script;
    script.On(ViewerCaption, [&](HWND viewer) {
        for (int id : {IDC_AGE_COUNTER, IDC_LIST_SIZE, IDC_LIST_THRESH, IDC_ENTRY_COUNT,
                       IDC_MAX_DEPTH, IDC_AVG_DEPTH}) {
            HWND counter = GetDlgItem(viewer, id);
            HDC dc = GetDC(counter);
            HGDIOBJ old =
                SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(counter, WM_GETFONT, 0, 0)));
            // This is the largest 32-bit signed value and has ten digits.
            const int32_t needed = TextWidth(dc, "2147483647");
            // The former font goes back before the DC is released, as a borrowed DC must not keep
            // the control's font.
            SelectObject(dc, old);
            ReleaseDC(counter, dc);
            RECT room{};
            GetClientRect(counter, &room);
            EXPECT_GE(room.right, needed) << id;
        }
        PostClick(viewer, IDOK);
    });
    EXPECT_TRUE(RunViewer(script));
}

TEST_F(DupeListDialogTest, AddAndEditGoThroughTheEditor) {
    // The line count of -5 is there on purpose: the editor must take a negative count as "not
    // specified", whatever its value.
    Add("old subject", "Jo", -5);
    TModalScript script;
    script.On(ViewerCaption, [](HWND viewer) { PostClick(viewer, IDC_DUPE_ADD); })
        .On(EditorCaption,
            [](HWND editor) {
                EXPECT_EQ(Text(editor, IDC_PATTERN), "");
                EXPECT_EQ(IsDlgButtonChecked(editor, IDC_NO_FROM), BST_CHECKED);
                EXPECT_EQ(IsDlgButtonChecked(editor, IDC_NO_LINES), BST_CHECKED);
                SetDlgItemTextA(editor, IDC_PATTERN, "new subject");
                // The name is typed while "Do not specify" stays checked, so OK has to ignore it.
                SetDlgItemTextA(editor, IDC_FROM_NAME, "typed but not checked");
                SendDlgItemMessageA(editor, IDC_SPECIFY_LINES, BM_CLICK, 0, 0);
                // The leading blank and the word after the number must not matter: the entry gets
                // 120.
                SetDlgItemTextA(editor, IDC_LINE_COUNT, " 120 lines");
                PostClick(editor, IDOK);
            })
        .On(ViewerCaption,
            [this](HWND viewer) {
                EXPECT_EQ(Shown(viewer), (std::vector<std::string>{"new subject", "old subject"}));
                auto* added = reinterpret_cast<DupeEntry*>(Rows(viewer, LB_GETITEMDATA, 0));
                EXPECT_EQ(added->from, NaString);
                EXPECT_EQ(added->lines, 120);
                // The old subject took stamp 1 in Add, so the new entry gets 2, and the counter
                // shows the same figure.
                EXPECT_EQ(added->stamp, 2);
                EXPECT_EQ(Text(viewer, IDC_AGE_COUNTER), "2");
                Rows(viewer, LB_SETCURSEL, 1);
                PostClick(viewer, IDC_DUPE_EDIT);
                (void)this;
            })
        .On(EditorCaption,
            [](HWND editor) {
                EXPECT_EQ(Text(editor, IDC_PATTERN), "old subject");
                EXPECT_EQ(IsDlgButtonChecked(editor, IDC_SPECIFY_FROM), BST_CHECKED);
                EXPECT_EQ(Text(editor, IDC_FROM_NAME), "Jo");
                // The text after the check appears on failure and names the stored count that led
                // here.
                EXPECT_EQ(IsDlgButtonChecked(editor, IDC_NO_LINES), BST_CHECKED) << "-5";
                EXPECT_EQ(Text(editor, IDC_LINE_COUNT), "");
                SetDlgItemTextA(editor, IDC_PATTERN, "edited subject");
                PostClick(editor, IDOK);
            })
        .On(ViewerCaption,
            [](HWND viewer) {
                EXPECT_EQ(Shown(viewer),
                          (std::vector<std::string>{"edited subject", "new subject"}));
                auto* edited = reinterpret_cast<DupeEntry*>(Rows(viewer, LB_GETITEMDATA, 0));
                EXPECT_STREQ(edited->from, "Jo");
                // The editor showed no count for -5, and OK writes back the plain -1.
                EXPECT_EQ(edited->lines, -1);
                // An edit counts as a new entry: it takes the next stamp, 3, while the number of
                // rows stays at two.
                EXPECT_EQ(edited->stamp, 3);
                PostClick(viewer, IDC_DUPE_EDIT);  // the selection stayed on row 1
            })
        .On(EditorCaption,
            [](HWND editor) {
                // Row 1 is "new subject" by now, since "edited subject" sorts before it, so the
                // two abandoned edits are made on that entry.
                SetDlgItemTextA(editor, IDC_PATTERN, "thrown away");
                PostClick(editor, IDCANCEL);  // Escape
            })
        .On(ViewerCaption, [](HWND viewer) { PostClick(viewer, IDC_DUPE_EDIT); })
        .On(EditorCaption,
            [](HWND editor) {
                SetDlgItemTextA(editor, IDC_PATTERN, "thrown away");
                PostMessageA(editor, WM_CLOSE, 0, 0);  // the close box
            })
        .On(ViewerCaption, [](HWND viewer) {
            EXPECT_EQ(Shown(viewer), (std::vector<std::string>{"edited subject", "new subject"}));
            // Still 3, the figure after the first edit, so neither way of leaving the editor added
            // anything.
            EXPECT_EQ(Text(viewer, IDC_AGE_COUNTER), "3");
            PostClick(viewer, IDOK);
        });
    EXPECT_TRUE(RunViewer(script));
}

TEST_F(DupeListDialogTest, FindSelectsTheNextMatchAndSaysWhenThereIsNone) {
    // Used for three steps. The box has the viewer's caption, and viewerDialog is read when the
    // step runs, by which time RunViewer has set it.
    auto NoFurtherMatch = [this](HWND box) {
        EXPECT_EQ(MessageBoxText(box), "No further entry matches the search text.");
        EXPECT_EQ(GetWindow(box, GW_OWNER), viewerDialog->Handle());
        PostClick(box, IDOK);
    };
    // Sorted, these become one.rar, three.rar and two.zip at positions 0, 1 and 2; the row numbers
    // below refer to that order.
    for (const char* key : {"one.rar", "two.zip", "three.rar"}) {
        Add(key);
    }
    TModalScript script;
    script.On(ViewerCaption, [](HWND viewer) { PostClick(viewer, IDC_DUPE_FIND); })
        .On("Find",
            [](HWND prompt) {
                EXPECT_EQ(Text(prompt, TInputDialog::PromptId), "Enter search string:");
                EXPECT_EQ(Text(prompt, TInputDialog::EditId), "");
                // Typed in upper case to show that the search ignores case.
                SetDlgItemTextA(prompt, TInputDialog::EditId, "RAR");
                PostClick(prompt, IDOK);
            })
        .On(ViewerCaption,
            [](HWND viewer) {
                EXPECT_EQ(Rows(viewer, LB_GETCURSEL), 0);  // one.rar
                // The found row has the keys: Delete asks for it without a click first.
                EXPECT_EQ(GetFocus(), GetDlgItem(viewer, IDC_DUPE_ROWS));
                EXPECT_TRUE(PressKeyIn(viewer, VK_DELETE));
            })
        .On("Confirm",
            [](HWND box) {
                EXPECT_EQ(MessageBoxText(box), "Remove one.rar from dupe list ?");
                PostClick(box, IDNO);
            })
        .On(ViewerCaption,
            [](HWND viewer) {
                EXPECT_EQ(Rows(viewer, LB_GETCURSEL), 0);
                // Find Next goes on from the row after the selected one: from 0 it comes to
                // three.rar at 1.
                PostClick(viewer, IDC_DUPE_FIND_NEXT);
            })
        .On(ViewerCaption,
            [](HWND viewer) {
                EXPECT_EQ(Rows(viewer, LB_GETCURSEL), 1);  // three.rar
                // Below row 1 only two.zip is left, which does not match. The search does not
                // start again at the top, where one.rar would match, but says that there is no
                // more.
                PostClick(viewer, IDC_DUPE_FIND_NEXT);
            })
        .On(ViewerCaption, NoFurtherMatch)
        .On(ViewerCaption, [](HWND viewer) { PostClick(viewer, IDC_DUPE_FIND_NEXT); })
        .On(ViewerCaption, NoFurtherMatch)
        .On(ViewerCaption, [](HWND viewer) { PostClick(viewer, IDC_DUPE_FIND); })
        .On("Find",
            [](HWND prompt) {
                EXPECT_EQ(Text(prompt, TInputDialog::EditId), "RAR") << "the previous text";
                SetDlgItemTextA(prompt, TInputDialog::EditId, "nowhere");
                PostClick(prompt, IDOK);
            })
        .On(ViewerCaption, NoFurtherMatch)
        .On(ViewerCaption, [](HWND viewer) { PostClick(viewer, IDC_DUPE_FIND); })
        .On("Find", [](HWND prompt) { PostClick(prompt, IDCANCEL); })
        .On(ViewerCaption, [this](HWND viewer) {
            // The text is remembered even though its search found nothing, and the cancelled
            // prompt after it does not replace it.
            EXPECT_EQ(viewerDialog->SearchTextNow(), "nowhere") << "a cancelled prompt keeps it";
            // A search without a match leaves the selection on three.rar.
            EXPECT_EQ(Rows(viewer, LB_GETCURSEL), 1);
            PostClick(viewer, IDOK);
        });
    EXPECT_TRUE(RunViewer(script));
}

TEST_F(DupeListDialogTest, ExportImportAndClearEachSayWhatTheyDid) {
    TempDir dir;
    Add("a", "Jo", 5);
    Add("b");
    const std::string exported = dir / "exported.lst";
    // The first line is a good entry and the second is not, so the test can show that the good one
    // is not added either.
    const std::string bad = dir.Write("bad.lst", "17 fine\r\nnot a list line\r\n");
    // Used up from the front, one for each time the viewer asks: the export, the import of the
    // same file and the import of the bad one. There must be as many as there are questions, as
    // askPath does not check for an empty vector.
    std::vector<std::string> paths = {exported, exported, bad};
    ViewerReach reach;
    reach.askPath = [&](bool save) -> std::optional<std::string> {
        // All three paths are still there only at the first question, so this expects save to be
        // true for the export and false for both imports.
        EXPECT_EQ(save, paths.size() == 3) << "only the first asks where to write";
        std::string path = paths.front();
        paths.erase(paths.begin());
        return path;
    };
    auto answer = [](const std::string& wanted, int button) {
        // The text is captured by value because the step runs much later, inside RunViewer, when
        // the temporary string passed to answer is gone.
        return [wanted, button](HWND box) {
            // Only part of the message has to match; on failure the whole message is printed.
            EXPECT_NE(MessageBoxText(box).find(wanted), std::string::npos) << MessageBoxText(box);
            PostClick(box, button);
        };
    };
    TModalScript script;
    script.On(ViewerCaption, [](HWND viewer) { PostClick(viewer, IDC_DUPE_EXPORT); })
        .On("Export", answer("Exported 2 entries to\n" + exported, IDOK))
        .On(ViewerCaption, [](HWND viewer) { PostClick(viewer, IDC_DUPE_CLEAR); })
        .On("Clear the list", answer("Remove all 2 entries of this list?\n\nThis clears this "
                                     "coordinator's list only: it does not reach the lists of "
                                     "other coordinators.",
                                     IDNO))
        .On(ViewerCaption,
            [](HWND viewer) {
                EXPECT_EQ(Shown(viewer).size(), 2u) << "No clears nothing";
                PostClick(viewer, IDC_DUPE_CLEAR);
            })
        .On("Clear the list", answer("Remove all 2", IDYES))
        .On(ViewerCaption,
            [this](HWND viewer) {
                EXPECT_TRUE(Shown(viewer).empty());
                // Checked besides the rows, so that clearing the box alone would not pass.
                EXPECT_EQ(list->FirstEntry(), nullptr);
                PostClick(viewer, IDC_DUPE_IMPORT);
            })
        .On("Import", answer("2 entries were new, 0 already there.", IDOK))
        .On(ViewerCaption,
            [](HWND viewer) {
                // Both entries come back from the file that the export wrote.
                EXPECT_EQ(Shown(viewer), (std::vector<std::string>{"a", "b"}));
                PostClick(viewer, IDC_DUPE_IMPORT);
            })
        .On("Import", answer("line 2 is no entry", IDOK))
        .On(ViewerCaption, [](HWND viewer) {
            EXPECT_EQ(Shown(viewer), (std::vector<std::string>{"a", "b"})) << "nothing of it added";
            PostClick(viewer, IDOK);
        });
    EXPECT_TRUE(RunViewer(script, reach));
    // Read after the viewer has closed. A line holds the stamp, the name, the key and the line
    // count; an entry without name and count is written as just its stamp and key.
    const std::string written = dir.Read("exported.lst");
    EXPECT_NE(written.find("1 Jo ## a ## 5\r\n"), std::string::npos) << written;
    EXPECT_NE(written.find("2 b\r\n"), std::string::npos) << written;
    // Together with the two searches above, the total of 16 + 5 = 21 bytes shows that the file
    // holds these two lines and nothing else.
    EXPECT_EQ(written.size(), std::string("1 Jo ## a ## 5\r\n2 b\r\n").size());
}

TEST_F(DupeListDialogTest, WithSharingOnDeleteAsksWhetherToForgetEverywhereAndImportsAreShared) {
    TempDir dir;
    Add("a", "Jo", 5);
    Add("b");
    Add("c");
    std::vector<std::string> forgotten;
    std::vector<std::string> shared;
    ViewerReach reach;
    reach.sharingOn = [] { return true; };
    // Each call is written down as one string, key|from|lines, so that the order and the values
    // can be compared after the run.
    reach.forget = [&](const char* key, const char* from, int32_t lines) {
        forgotten.push_back(std::string(key) + "|" + from + "|" + std::to_string(lines));
    };
    reach.imported = [&](const char* key, const char* from, int32_t lines) {
        shared.push_back(std::string(key) + "|" + from + "|" + std::to_string(lines));
    };
    // The first line is new to the list, with 40 lines from Ann. The second names c, which is
    // there already, so the import has one entry of each kind.
    const std::string import = dir.Write("one.lst", "9 Ann ## new ## 40\r\n4 c\r\n");
    reach.askPath = [&](bool) -> std::optional<std::string> { return import; };
    TModalScript script;
    script
        .On(ViewerCaption,
            [](HWND viewer) {
                Rows(viewer, LB_SETCURSEL, 0);
                PostClick(viewer, IDC_DUPE_DELETE);
            })
        .On("Confirm", [](HWND box) { PostClick(box, IDYES); })
        .On("Forget everywhere",
            [](HWND box) {
                EXPECT_NE(MessageBoxText(box).find("the other machines of the sharing group"),
                          std::string::npos);
                PostClick(box, IDYES);
            })
        .On(ViewerCaption,
            [](HWND viewer) {
                EXPECT_EQ(Shown(viewer), (std::vector<std::string>{"b", "c"}));
                // Row 0 is b after the first delete. It is removed here too, but its second
                // question gets No, so b must not turn up in forgotten.
                Rows(viewer, LB_SETCURSEL, 0);
                PostClick(viewer, IDC_DUPE_DELETE);
            })
        .On("Confirm", [](HWND box) { PostClick(box, IDYES); })
        .On("Forget everywhere", [](HWND box) { PostClick(box, IDNO); })
        .On(ViewerCaption, [](HWND viewer) { PostClick(viewer, IDC_DUPE_IMPORT); })
        .On("Import",
            [](HWND box) {
                EXPECT_NE(MessageBoxText(box).find("1 entry was new, 1 already there.\n\nThey go "
                                                   "to the other machines"),
                          std::string::npos)
                    << MessageBoxText(box);
                PostClick(box, IDOK);
            })
        .On(ViewerCaption, [](HWND viewer) { PostClick(viewer, IDC_DUPE_CLEAR); })
        .On("Clear the list",
            [](HWND box) {
                EXPECT_NE(MessageBoxText(box).find("it does not reach the other machines of the "
                                                   "sharing group, which keep theirs."),
                          std::string::npos);
                PostClick(box, IDNO);
            })
        .On(ViewerCaption, [](HWND viewer) {
            // The import added only "new". The Clear question was answered No, so both rows are
            // still there.
            EXPECT_EQ(Shown(viewer), (std::vector<std::string>{"c", "new"}));
            PostClick(viewer, IDOK);
        });
    EXPECT_TRUE(RunViewer(script, reach));
    EXPECT_EQ(forgotten, (std::vector<std::string>{"a|Jo|5"})) << "only on Yes";
    // Both lines of the file are passed on in file order, the one already in the list as well. The
    // line without name and count goes out as n/a and -1.
    EXPECT_EQ(shared, (std::vector<std::string>{"new|Ann|40", "c|n/a|-1"}));
}

// A purge run by a request while the viewer is open, between two steps: the next draw
// finds the rows stale, draws no entry and has them refilled.
TEST_F(DupeListDialogTest, APurgeWhileOpenRefillsBeforeTheNextDraw) {
    FillToThePurge();
    TModalScript script;
    script
        .On(ViewerCaption,
            [&](HWND viewer) {
                // Only the count is asked here. The texts are not read in this step, because after
                // the next line a row may point at a released entry.
                ASSERT_EQ(Rows(viewer, LB_GETCOUNT), 4);
                Add("k5");  // purges k1 first
                EXPECT_TRUE(viewerDialog->Rows().Stale());
                // Drawing a row is what makes the viewer notice. It must leave the entry alone and
                // have the box refilled, which the next step then finds done.
                RowPicture row(viewer, 0);
                EXPECT_FALSE(row.Shows(cfg::color[19], 0, 40)) << "no text of a stale row";
            })
        .On(ViewerCaption, [&](HWND viewer) {
            EXPECT_FALSE(viewerDialog->Rows().Stale());
            EXPECT_EQ(Shown(viewer), (std::vector<std::string>{"k2", "k3", "k4", "k5"}));
            // Five entries were added, yet the counter stands at 4: the purge lowers it, so it is
            // not a running total of adds.
            EXPECT_EQ(Text(viewer, IDC_AGE_COUNTER), "4");
            PostClick(viewer, IDOK);
        });
    EXPECT_TRUE(RunViewer(script));
}

// The selected entry is purged while the Delete question is open, and a request adds
// another entry, likely in the purged entry's node: Yes removes nothing that is there.
TEST_F(DupeListDialogTest, APurgeDuringTheDeleteQuestionRemovesNothingElse) {
    FillToThePurge();
    TModalScript script;
    script
        .On(ViewerCaption,
            [](HWND viewer) {
                Rows(viewer, LB_SETCURSEL, 0);  // k1
                PostClick(viewer, IDC_DUPE_DELETE);
            })
        .On("Confirm",
            [&](HWND box) {
                EXPECT_EQ(MessageBoxText(box), "Remove k1 from dupe list ?");
                // The message box runs its own modal loop, so the list can change while the
                // viewer's command is still waiting for the answer.
                Add("k5");
                PostClick(box, IDYES);
            })
        .On(ViewerCaption, [](HWND viewer) {
            // k5 in particular must still be there: a command that kept the pointer to k1's node
            // could have removed it instead.
            EXPECT_EQ(Shown(viewer), (std::vector<std::string>{"k2", "k3", "k4", "k5"}));
            PostClick(viewer, IDOK);
        });
    EXPECT_TRUE(RunViewer(script));
}

TEST_F(DupeListDialogTest, APurgeWhileTheEditorIsOpenLeavesOkOnlyAdding) {
    FillToThePurge();
    TModalScript script;
    script
        .On(ViewerCaption,
            [](HWND viewer) {
                Rows(viewer, LB_SETCURSEL, 0);  // k1
                PostClick(viewer, IDC_DUPE_EDIT);
            })
        .On(EditorCaption,
            [&](HWND editor) {
                // The entry being edited is released here, while the editor still shows its text.
                Add("k5");
                SetDlgItemTextA(editor, IDC_PATTERN, "k1 edited");
                PostClick(editor, IDOK);
            })
        .On(ViewerCaption, [](HWND viewer) {
            // With k1 gone there is nothing to replace, so OK only adds. All of k2 to k5 are still
            // there, so this second add removed none of them.
            EXPECT_EQ(Shown(viewer),
                      (std::vector<std::string>{"k1 edited", "k2", "k3", "k4", "k5"}));
            PostClick(viewer, IDOK);
        });
    EXPECT_TRUE(RunViewer(script));
}

// A purge between selecting a row and pressing Edit: the command refills first and edits
// the entry that now stands at the selected position, never the released one.
TEST_F(DupeListDialogTest, ACommandAfterAPurgeRefillsFirst) {
    FillToThePurge();
    TModalScript script;
    script
        .On(ViewerCaption,
            [&](HWND viewer) {
                Rows(viewer, LB_SETCURSEL, 0);  // k1
                Add("k5");                      // purges k1
                PostClick(viewer, IDC_DUPE_EDIT);
            })
        .On(EditorCaption,
            [](HWND editor) {
                // Position 0 was k1 when it was selected. After the refill k2 stands there, so the
                // editor opens on k2.
                EXPECT_EQ(Text(editor, IDC_PATTERN), "k2");
                PostClick(editor, IDCANCEL);
            })
        .On(ViewerCaption, [](HWND viewer) {
            EXPECT_EQ(Shown(viewer), (std::vector<std::string>{"k2", "k3", "k4", "k5"}));
            PostClick(viewer, IDOK);
        });
    EXPECT_TRUE(RunViewer(script));
}

TEST_F(DupeListDialogTest, ARefillKeepsTheTopRowAndTheSelectedPosition) {
    // Two-digit numbers make text order the same as number order, so row r holds "entry " followed
    // by 10 + r. Fifty rows are enough to scroll.
    for (int i = 10; i < 60; ++i) {
        Add("entry " + std::to_string(i));
    }
    TModalScript script;
    script
        .On(ViewerCaption,
            [](HWND viewer) {
                // The top row and the selected row differ, so the test can tell whether each is
                // kept by itself.
                Rows(viewer, LB_SETTOPINDEX, 20);
                Rows(viewer, LB_SETCURSEL, 22);
                PostClick(viewer, IDC_DUPE_DELETE);
            })
        .On("Confirm", [](HWND box) { PostClick(box, IDYES); })
        .On(ViewerCaption, [](HWND viewer) {
            EXPECT_EQ(Rows(viewer, LB_GETCOUNT), 49);
            EXPECT_EQ(Rows(viewer, LB_GETTOPINDEX), 20);
            EXPECT_EQ(Rows(viewer, LB_GETCURSEL), 22);
            // Row 22 was entry 32, as 10 + 22 = 32. With that deleted, the entries below move up
            // and entry 33 takes its place.
            EXPECT_EQ(Shown(viewer)[22], "entry 33");
            PostClick(viewer, IDOK);
        });
    EXPECT_TRUE(RunViewer(script));
}

}  // namespace
