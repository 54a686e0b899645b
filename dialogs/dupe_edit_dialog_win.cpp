/*
 * Carries an entry between the dialog's controls and a DupeEntryForm, leaving the rules to the
 * form functions. SetupWindow fills the controls from the watched entry; CmOk reads them back,
 * applies them to the list and closes.
 */
#include "dialogs/dupe_edit_dialog_win.h"

#include "dialogs/dupe_entry_form.h"
#include "dialogs/resource_ids.h"

TDupeEditDialog::TDupeEditDialog(TWindow* parent, TDupeStringManager& list, DupeEntry* entry)
    : TDialog(parent, IDD_DUPE_EDIT), Entry(list, entry), List(list) {
    OnCommand(IDOK, [this](int) { CmOk(); });
}

void TDupeEditDialog::SetupWindow() {
    DupeEntryForm form = FormForEntry(Entry.Entry());
    SetItemText(IDC_PATTERN, form.text);
    SetItemText(IDC_FROM_NAME, form.from);
    SetItemText(IDC_LINE_COUNT, form.lines);
    CheckDlgButton(hwnd, form.specifyLines ? IDC_SPECIFY_LINES : IDC_NO_LINES, BST_CHECKED);
    CheckDlgButton(hwnd, form.specifyFrom ? IDC_SPECIFY_FROM : IDC_NO_FROM, BST_CHECKED);
}

void TDupeEditDialog::CmOk() {
    DupeEntryForm form;
    form.text = ItemText(IDC_PATTERN);
    form.specifyFrom = IsDlgButtonChecked(hwnd, IDC_SPECIFY_FROM) == BST_CHECKED;
    // Text left in a field whose "specify" button is not checked is never read, so it cannot reach
    // the list.
    if (form.specifyFrom) {
        form.from = ItemText(IDC_FROM_NAME);
    }
    form.specifyLines = IsDlgButtonChecked(hwnd, IDC_SPECIFY_LINES) == BST_CHECKED;
    if (form.specifyLines) {
        form.lines = ItemText(IDC_LINE_COUNT);
    }
    // Hands over the watch, not an entry pointer, so whether the entry is still there is decided
    // at removal.
    ApplyEntryForm(List, &Entry, form);
    CloseWindow(IDOK);
}
