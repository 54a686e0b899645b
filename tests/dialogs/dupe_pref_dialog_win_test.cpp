// The preferences dialog in this process: its controls, what it shows, OK storing and
// applying, OK refusing a bad count and asking before a count drops entries, Cancel and
// the close box changing nothing, and F1 opening topic 111.
#include "dialogs/dupe_pref_dialog_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/resource_ids.h"
#include "dupes/dupe_list.h"
#include "dupes/dupe_settings.h"
#include "tests/dialogs/help_recorder_win.h"
#include "tests/support/modal_script_win.h"
#include "tests/support/modal_steps_win.h"

namespace {

// These tests run the real modal dialog on the test's own thread and drive it with steps that fire
// once a window is up. Plain cases go through the fixture's Run, which takes a single step; cases
// that also meet a message box build a TModalScript, whose steps follow the order in which the
// windows appear. A step has to end by closing its window or by causing the next one, since
// Execute returns only after the dialog closes. The checks then compare the process-wide settings
// and the global SubjectList and FileList with what was entered.
constexpr const char* PreferencesCaption = "Dupe Checker Preferences";

// Gives each test fresh lists and puts the settings back afterwards, because the settings are
// globals that outlive a test.
class DupePrefDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved = CurrentDupePrefs();
        // Kept apart from saved because DupePrefs carries just the two groups of five values that
        // the dialog edits.
        savedInSubject = cfg::dupe_file::in_subject;
        CreateDupeLists(strings);
    }
    void TearDown() override {
        StoreDupePrefs(saved);
        cfg::dupe_file::in_subject = savedInSubject;
    }

    // Runs the dialog; inside its loop, once it shows, step gets its window.
    INT_PTR Run(std::function<void(HWND)> step) {
        // The step below captures this local by reference. That holds because Execute blocks until
        // the dialog has closed, so the step runs while the dialog object still exists.
        TDupePrefDialog dialog(nullptr, PreferencesHelpContext);
        WhenShown("Dupe Checker Preferences", [&dialog, step](HWND) { step(dialog.Handle()); });
        return dialog.Execute();
    }
    static bool Checked(HWND dialog, int id) {
        return IsDlgButtonChecked(dialog, id) == BST_CHECKED;
    }
    // Sent, so the click has been handled when this returns. On a check box it flips the state
    // rather than setting it, so the result depends on the setting the dialog started from.
    static void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

    TStringManager strings{sizeof(StringNode), 10};
    DupePrefs saved;
    int32_t savedInSubject = 0;
};

}  // namespace

TEST_F(DupePrefDialogTest, TheTemplateHoldsTheControlsInTheirTabOrder) {
    // Filled inside the loop and checked after it, since the controls are gone once Run returns.
    std::vector<int> order;
    std::vector<std::string> texts;
    std::string caption;
    Run([&](HWND dialog) {
        caption = WindowText(dialog);
        HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
        for (HWND item = first; item != nullptr;) {
            order.push_back(GetDlgCtrlID(item));
            texts.push_back(WindowText(item));
            item = GetNextDlgTabItem(dialog, item, FALSE);
            // GetNextDlgTabItem wraps around at the last control, so coming back to the first one
            // ends the walk. Without this break the loop would never finish.
            if (item == first) {
                break;
            }
        }
        Command(dialog, IDCANCEL);
    });
    EXPECT_EQ(caption, "Dupe Checker Preferences");
    EXPECT_EQ(order,
              (std::vector<int>{IDOK, IDCANCEL, IDC_PREF_SUBJECT_ENABLED, IDC_PREF_SUBJECT_SAVE,
                                IDC_PREF_SUBJECT_COUNT, IDC_PREF_FILE_ENABLED, IDC_PREF_FILE_SAVE,
                                IDC_PREF_FILE_COUNT, IDC_PREF_SUBJECT_FROM, IDC_PREF_SUBJECT_LINES,
                                IDC_PREF_FILE_FROM, IDC_PREF_FILE_LINES}));
    // An assertion, because the indexes below would run past the end of a shorter vector. They
    // follow the tab order above: 2 is IDC_PREF_SUBJECT_ENABLED, 8 is IDC_PREF_SUBJECT_FROM.
    ASSERT_EQ(texts.size(), 12u);
    EXPECT_EQ(texts[2], "Reject duplicates");
    EXPECT_EQ(texts[3], "Save dupe list");
    EXPECT_EQ(texts[8], "Consider \"From\"");
    EXPECT_EQ(texts[9], "Consider \"Lines\"");
}

TEST_F(DupePrefDialogTest, ItShowsTheSettings) {
    // The values of each group stand in the order enabled, save, From, Lines, count. Neighbouring
    // flags differ and the two groups are opposites, so a swapped pair or a swapped group would
    // show. The count of -7 is one that OK would refuse, yet it is displayed as it stands.
    StoreDupePrefs({{true, false, true, false, -7}, {false, true, false, true, 300}});
    Run([&](HWND dialog) {
        EXPECT_TRUE(Checked(dialog, IDC_PREF_SUBJECT_ENABLED));
        EXPECT_FALSE(Checked(dialog, IDC_PREF_SUBJECT_SAVE));
        EXPECT_TRUE(Checked(dialog, IDC_PREF_SUBJECT_FROM));
        EXPECT_FALSE(Checked(dialog, IDC_PREF_SUBJECT_LINES));
        EXPECT_FALSE(Checked(dialog, IDC_PREF_FILE_ENABLED));
        EXPECT_TRUE(Checked(dialog, IDC_PREF_FILE_SAVE));
        EXPECT_FALSE(Checked(dialog, IDC_PREF_FILE_FROM));
        EXPECT_TRUE(Checked(dialog, IDC_PREF_FILE_LINES));
        EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_PREF_SUBJECT_COUNT)), "-7");
        EXPECT_EQ(WindowText(GetDlgItem(dialog, IDC_PREF_FILE_COUNT)), "300");
        Command(dialog, IDCANCEL);
    });
}

TEST_F(DupePrefDialogTest, OkStoresEveryControlAndAppliesItToTheLists) {
    cfg::dupe_file::in_subject = 0;
    // 30 entries lie between the new threshold of 28 and the new size of 32. The list is not full
    // at that size, so OK goes through without the question about dropped entries.
    for (int i = 0; i < 30; ++i) {
        SubjectList->Add(strings.Intern(("s" + std::to_string(i)).c_str())->text, NaString, -1);
    }
    INT_PTR result = Run([&](HWND dialog) {
        // Two boxes are left alone, IDC_PREF_SUBJECT_LINES and IDC_PREF_FILE_ENABLED, to see that
        // OK stores untouched controls with the value they already had.
        for (int id : {IDC_PREF_SUBJECT_ENABLED, IDC_PREF_SUBJECT_SAVE, IDC_PREF_SUBJECT_FROM,
                       IDC_PREF_FILE_SAVE, IDC_PREF_FILE_FROM, IDC_PREF_FILE_LINES}) {
            Click(dialog, id);
        }
        // Blanks around the number are accepted: this is stored as 32. The 1 below is the smallest
        // count allowed.
        SetDlgItemTextA(dialog, IDC_PREF_SUBJECT_COUNT, " 32 ");
        SetDlgItemTextA(dialog, IDC_PREF_FILE_COUNT, "1");
        Command(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(CurrentDupePrefs(),
              (DupePrefs{{true, true, false, true, 32}, {false, true, true, false, 1}}));
    EXPECT_EQ(cfg::dupe_file::in_subject, 0);
    EXPECT_EQ(SubjectList->size, 32);
    // The threshold is seven eighths of the size: 32 - 32 / 8 = 28.
    EXPECT_EQ(SubjectList->thresh, 28);
    // The flags follow the boxes: the subject list had From switched off and kept Lines, the file
    // list had From switched on and Lines off.
    EXPECT_EQ(SubjectList->flags, static_cast<uint32_t>(ConsiderLines));
    EXPECT_EQ(FileList->flags, static_cast<uint32_t>(ConsiderFrom));
    SubjectList->BuildChain();
    EXPECT_EQ(SubjectList->EntryCount(), 30) << "nothing is dropped before the next request";
}

TEST_F(DupePrefDialogTest, OkRefusesACountThatIsNotAWholeNumberOfAtLeastOne) {
    const DupePrefs before = CurrentDupePrefs();
    const struct {
        int field;
        const char* text;
        const char* said;
    } cases[] = {
        {IDC_PREF_SUBJECT_COUNT, "abc", "of the subject list must be a whole number from 1 to"},
        {IDC_PREF_FILE_COUNT, "0", "of the file list must be a whole number from 1 to"},
        {IDC_PREF_SUBJECT_COUNT, "", "the field is empty"},
        {IDC_PREF_FILE_COUNT, "-5", "not \"-5\""},
    };
    for (const auto& c : cases) {
        TDupePrefDialog dialog(nullptr, PreferencesHelpContext);
        TModalScript script;
        script
            .On(PreferencesCaption,
                [&](HWND shown) {
                    // A valid change made along with the bad count. Comparing with before later
                    // shows that a refused OK stores nothing at all, not just that it leaves out
                    // the count.
                    Click(shown, IDC_PREF_SUBJECT_ENABLED);
                    SetDlgItemTextA(shown, c.field, c.text);
                    // Puts the focus away from the count field, so finding it there after the
                    // message box proves that the dialog moved it.
                    SetFocus(GetDlgItem(shown, IDOK));
                    // Posted, so this step can return before OK opens its message box. A sent
                    // click would not return until that box was closed.
                    PostClick(shown, IDOK);
                })
            .On("Items to keep",
                [&](HWND box) {
                    EXPECT_EQ(GetWindow(box, GW_OWNER), dialog.Handle());
                    EXPECT_NE(MessageBoxText(box).find(c.said), std::string::npos)
                        << MessageBoxText(box);
                    EXPECT_EQ(MessageBoxIcon(box), WarningIcon());
                    PostClick(box, IDOK);
                })
            .On(PreferencesCaption, [&](HWND shown) {
                EXPECT_EQ(GetFocus(), GetDlgItem(shown, c.field)) << c.text;
                EXPECT_EQ(CurrentDupePrefs(), before) << c.text;
                PostClick(shown, IDCANCEL);
            });
        EXPECT_EQ(dialog.Execute(), IDCANCEL) << c.text;
        // Done shows that every step ran, so a message box that never appeared fails here instead
        // of passing unnoticed.
        EXPECT_TRUE(script.Done() && !script.TimedOut()) << c.text;
    }
    EXPECT_EQ(CurrentDupePrefs(), before);
    EXPECT_EQ(SubjectList->size, 2048);
}

// A smaller count asks first, naming how many of the oldest entries each list would lose;
// No changes nothing and keeps the dialog open, Yes stores the counts.
TEST_F(DupePrefDialogTest, ACountThatDropsEntriesAsksFirst) {
    for (int i = 0; i < 40; ++i) {
        SubjectList->Add(strings.Intern(("s" + std::to_string(i)).c_str())->text, NaString, -1);
    }
    for (int i = 0; i < 10; ++i) {
        FileList->Add(strings.Intern(("f" + std::to_string(i)).c_str())->text, NaString, -1);
    }
    const DupePrefs before = CurrentDupePrefs();
    // The numbers come from the thresholds, not from the counts typed in. A size of 16 keeps 14,
    // so 40 - 14 = 26 entries go; a size of 8 keeps 7, so 10 - 7 = 3 go.
    const std::string question =
        "The subject list holds 40 entries: keeping 16 items drops its 26 oldest entries at "
        "its next request.\nThe file list holds 10 entries: keeping 8 items drops its 3 oldest "
        "entries at its next request.\n\nDrop them?";
    TDupePrefDialog dialog(nullptr, PreferencesHelpContext);
    TModalScript script;
    // Used for both attempts. It takes the focus back to OK each time, so the focus check after No
    // cannot pass by accident.
    auto pressOk = [](HWND shown) {
        SetDlgItemTextA(shown, IDC_PREF_SUBJECT_COUNT, "16");
        SetDlgItemTextA(shown, IDC_PREF_FILE_COUNT, "8");
        SetFocus(GetDlgItem(shown, IDOK));
        PostClick(shown, IDOK);
    };
    script.On(PreferencesCaption, pressOk)
        .On("Confirm",
            [&](HWND box) {
                EXPECT_EQ(GetWindow(box, GW_OWNER), dialog.Handle());
                EXPECT_EQ(MessageBoxText(box), question);
                EXPECT_EQ(MessageBoxIcon(box), WarningIcon());
                EXPECT_EQ(GetFocus(), GetDlgItem(box, IDNO)) << "No is the default";
                PostClick(box, IDNO);
            })
        .On(PreferencesCaption,
            [&](HWND shown) {
                EXPECT_EQ(CurrentDupePrefs(), before);
                EXPECT_EQ(SubjectList->size, 2048);
                // Both counts would drop entries; the focus goes to the first of the two fields.
                EXPECT_EQ(GetFocus(), GetDlgItem(shown, IDC_PREF_SUBJECT_COUNT));
                pressOk(shown);
            })
        .On("Confirm", [](HWND box) { PostClick(box, IDYES); });
    EXPECT_EQ(dialog.Execute(), IDOK);
    EXPECT_TRUE(script.Done() && !script.TimedOut());
    EXPECT_EQ(cfg::dupe::count, 16);
    EXPECT_EQ(cfg::dupe_file::count, 8);
    EXPECT_EQ(SubjectList->size, 16);
    SubjectList->BuildChain();
    EXPECT_EQ(SubjectList->EntryCount(), 40) << "dropped at the next request, not before";
}

TEST_F(DupePrefDialogTest, CancelAndTheCloseBoxChangeNothing) {
    const DupePrefs before = CurrentDupePrefs();
    // WM_COMMAND stands for the Cancel button and WM_CLOSE for the close box. Both have to come
    // back from Execute as IDCANCEL.
    for (UINT how : {static_cast<UINT>(WM_COMMAND), static_cast<UINT>(WM_CLOSE)}) {
        INT_PTR result = Run([how](HWND dialog) {
            Click(dialog, IDC_PREF_SUBJECT_ENABLED);
            Click(dialog, IDC_PREF_FILE_LINES);
            // A count that OK would accept, so only the way of closing keeps it from being stored.
            SetDlgItemTextA(dialog, IDC_PREF_SUBJECT_COUNT, "5");
            if (how == WM_CLOSE) {
                SendMessageA(dialog, WM_CLOSE, 0, 0);
            } else {
                Command(dialog, IDCANCEL);
            }
        });
        EXPECT_EQ(result, IDCANCEL);
        EXPECT_EQ(CurrentDupePrefs(), before);
        EXPECT_EQ(SubjectList->size, 2048);
    }
}

TEST_F(DupePrefDialogTest, TheHelpKeyOpensTopic111WhicheverControlHasTheFocus) {
    HelpRecorder recorder("C:\\home\\newshelp.hlp");
    HWND window = nullptr;
    Run([&](HWND dialog) {
        window = dialog;
        EXPECT_TRUE(PressKeyIn(dialog, VK_F1));  // the focus is on OK, the first control
        // The second key press waits until the first has been handled, and the closing command
        // waits for the second. Closing any sooner could destroy the dialog before its help
        // request was made.
        RunSoon([dialog] {
            SetFocus(GetDlgItem(dialog, IDC_PREF_FILE_COUNT));
            EXPECT_TRUE(PressKeyIn(dialog, VK_F1));
            RunSoon([dialog] { Command(dialog, IDCANCEL); });
        });
    });
    ASSERT_EQ(recorder.Requests().size(), 2u);
    for (const HelpRequest& request : recorder.Requests()) {
        // The request names the dialog itself, even when the key was pressed in the count field.
        EXPECT_EQ(request.window, window);
        EXPECT_EQ(request.command, static_cast<UINT>(HELP_CONTEXT));
        EXPECT_EQ(request.data, 111u);
    }
}
