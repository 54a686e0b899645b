// TDupeEditDialog: the entry editor, a modal dialog in which the user types one entry of a
// duplicate list: its text, and optionally a From name and a line count. Opened on an
// entry it edits it, on none it adds one. OK takes the opened entry out of the list and
// adds the typed values as new; Escape and the close box change nothing.
//
// Requests are served while the editor is open, so the opened entry may leave the list
// before OK: the editor watches it, and OK then only adds the typed values.
#pragma once

#include "dupes/dupe_list.h"
#include "window/dialog.h"

class TDupeEditDialog : public TDialog {
  public:
    // The editor on entry of list (none: a new entry), owned by parent.
    // REQUIRES: entry, if any, is in list; list outlives the dialog.
    TDupeEditDialog(TWindow* parent, TDupeStringManager& list, DupeEntry* entry);

  protected:
    void SetupWindow() override;

  private:
    void CmOk();

    TDupeEntryWatch Entry;
    TDupeStringManager& List;
};
