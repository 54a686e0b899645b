/*
 * Moves the duplicate settings of two lists into check boxes and edit fields, and on OK back out
 * of them. Loading, reading and the drop check each pair a list with its table of control ids,
 * subject list first. OK passes two gates, reading the counts and confirming drops, and nothing is
 * stored before both let it through, so a refusal has nothing to undo.
 */
#include "dialogs/dupe_pref_dialog_win.h"

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dialogs/resource_ids.h"
#include "dupes/dupe_list.h"

namespace {

// The controls of one list's settings, and the list's name in the dialog's messages.
struct ListControls {
    int enabled;
    int save;
    int from;
    int lines;
    int count;
    const char* name;
};

// The ids are all ints, so they must stand in the order of the fields above: two swapped would
// still compile and tie a box to the wrong setting.
constexpr ListControls SubjectControls{IDC_PREF_SUBJECT_ENABLED, IDC_PREF_SUBJECT_SAVE,
                                       IDC_PREF_SUBJECT_FROM,    IDC_PREF_SUBJECT_LINES,
                                       IDC_PREF_SUBJECT_COUNT,   "subject list"};
constexpr ListControls FileControls{IDC_PREF_FILE_ENABLED, IDC_PREF_FILE_SAVE,  IDC_PREF_FILE_FROM,
                                    IDC_PREF_FILE_LINES,   IDC_PREF_FILE_COUNT, "file list"};

// The caption of the message about a refused count.
constexpr const char* CountProblemCaption = "Items to keep";

}  // namespace

TDupePrefDialog::TDupePrefDialog(TWindow* parent, uint32_t helpContext)
    : THelpDialog(parent, IDD_PREFERENCES, helpContext) {
    OnCommand(IDOK, [this](int) { CmOk(); });
}

void TDupePrefDialog::SetupWindow() {
    const DupePrefs prefs = CurrentDupePrefs();
    auto check = [this](int id, bool on) {
        CheckDlgButton(hwnd, id, on ? BST_CHECKED : BST_UNCHECKED);
    };
    for (auto [list, controls] :
         {std::pair{prefs.subject, SubjectControls}, std::pair{prefs.file, FileControls}}) {
        check(controls.enabled, list.enabled);
        check(controls.save, list.save);
        check(controls.from, list.from);
        check(controls.lines, list.lines);
    }
    // A stored count outside the accepted range, such as 0, is shown as it is, and OK then refuses
    // it until it is changed.
    SetItemText(IDC_PREF_SUBJECT_COUNT, std::to_string(prefs.subject.count));
    SetItemText(IDC_PREF_FILE_COUNT, std::to_string(prefs.file.count));
}

bool TDupePrefDialog::IsChecked(int id) const {
    return IsDlgButtonChecked(hwnd, id) == BST_CHECKED;
}

std::optional<DupePrefs> TDupePrefDialog::ControlValues() {
    DupePrefs values;
    // Pointers, because pairs of plain values would fill copies and leave the result at its
    // defaults.
    for (auto [prefs, controls] :
         {std::pair{&values.subject, SubjectControls}, std::pair{&values.file, FileControls}}) {
        const std::string field = ItemText(controls.count);
        std::optional<int32_t> count = ItemsToKeepFrom(field);
        if (!count) {
            // The focus goes to the field before the box too: the dialog gives it back to
            // the control that held it when the box took the foreground.
            FocusField(controls.count);
            MessageBoxA(hwnd, ItemsToKeepProblem(controls.name, field).c_str(), CountProblemCaption,
                        MB_OK | MB_ICONEXCLAMATION);
            FocusField(controls.count);
            return std::nullopt;
        }
        *prefs = ListPrefs{IsChecked(controls.enabled), IsChecked(controls.save),
                           IsChecked(controls.from), IsChecked(controls.lines), *count};
    }
    return values;
}

bool TDupePrefDialog::DropsConfirmed(const DupePrefs& values) {
    std::vector<CountDrop> drops;
    int firstField = 0;
    for (auto [list, count, controls] :
         {std::tuple{SubjectList, values.subject.count, SubjectControls},
          std::tuple{FileList, values.file.count, FileControls}}) {
        if (auto drop = DropOfNewCount(*list, controls.name, count)) {
            drops.push_back(*drop);
            // Keeps the first field found: when both lists would drop entries, the focus goes to
            // the subject count. 0 stands for none yet.
            firstField = firstField != 0 ? firstField : controls.count;
        }
    }
    if (drops.empty()) {
        return true;
    }
    // Requests are served while the question is open: the counts named are those of now.
    FocusField(firstField);
    // No is the default button, and any answer but Yes, a failed box included, counts as No.
    if (MessageBoxA(hwnd, DropQuestion(drops).c_str(), "Confirm",
                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES) {
        return true;
    }
    FocusField(firstField);
    return false;
}

void TDupePrefDialog::FocusField(int id) {
    // Sent as a message rather than by SetFocus, so that the dialog manager also keeps its default
    // button right; TRUE says that wParam is a window handle.
    SendMessageA(hwnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Item(id)), TRUE);
    SendDlgItemMessageA(hwnd, id, EM_SETSEL, 0, -1);
}

void TDupePrefDialog::CmOk() {
    std::optional<DupePrefs> values = ControlValues();
    // The left test guards the dereference on the right.
    if (!values || !DropsConfirmed(*values)) {
        return;
    }
    StoreDupePrefs(*values);
    CloseWindow(IDOK);
}
