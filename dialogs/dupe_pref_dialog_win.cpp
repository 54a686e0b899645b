#include "dialogs/dupe_pref_dialog_win.h"

#include <string>
#include <utility>

#include "dialogs/resource_ids.h"

namespace {

// The controls of one list's settings.
struct ListControls {
    int enabled;
    int save;
    int from;
    int lines;
    int count;
};

constexpr ListControls SubjectControls{IDC_PREF_SUBJECT_ENABLED, IDC_PREF_SUBJECT_SAVE,
                                       IDC_PREF_SUBJECT_FROM, IDC_PREF_SUBJECT_LINES,
                                       IDC_PREF_SUBJECT_COUNT};
constexpr ListControls FileControls{IDC_PREF_FILE_ENABLED, IDC_PREF_FILE_SAVE, IDC_PREF_FILE_FROM,
                                    IDC_PREF_FILE_LINES, IDC_PREF_FILE_COUNT};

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
    SetItemText(IDC_PREF_SUBJECT_COUNT, std::to_string(prefs.subject.count));
    SetItemText(IDC_PREF_FILE_COUNT, std::to_string(prefs.file.count));
}

bool TDupePrefDialog::IsChecked(int id) const {
    return IsDlgButtonChecked(hwnd, id) == BST_CHECKED;
}

DupePrefs TDupePrefDialog::ControlValues() const {
    auto read = [this](const ListControls& controls) {
        return ListPrefs{IsChecked(controls.enabled), IsChecked(controls.save),
                         IsChecked(controls.from), IsChecked(controls.lines),
                         CountFromField(ItemText(controls.count))};
    };
    return DupePrefs{read(SubjectControls), read(FileControls)};
}

void TDupePrefDialog::CmOk() {
    StoreDupePrefs(ControlValues());
    CloseWindow(IDOK);
}
