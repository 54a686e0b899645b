// TDupeListDialog: the Dupe List Viewer, a modal dialog that shows one duplicate list one
// entry to a row, sorted by text, with the list's counters, and adds, deletes, edits and
// finds entries. Every change goes to the list at once through its own operations.
//
// Requests are served inside the viewer's modal loop, so the list can change between two
// clicks. The rows (dialogs/dupe_list_rows.h) know when entries have left the list since
// they were filled; the viewer then refills before it draws a row or runs a command, and
// an entry held across a question or the editor is watched, so that a released entry is
// never drawn, deleted or edited. Entries added meanwhile show at the next refill.
//
// The viewer opens at its template's size and can be resized and maximised: the rows
// take the space it grows by, and a row's text the width its other columns leave. The
// Delete key in the rows acts as the Delete button.
#pragma once

#include <cstdint>
#include <string>

#include "dialogs/dupe_list_rows.h"
#include "dupes/dupe_list.h"
#include "window/control_layout.h"
#include "window/dialog.h"

class TDupeListDialog : public TDialog {
  public:
    // The viewer on list, owned by parent. REQUIRES: list outlives the dialog.
    TDupeListDialog(TWindow* parent, TDupeStringManager& list);

    std::optional<LRESULT> WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // The rows and the search text as they are now, for those who drive the dialog.
    const TDupeListRows& Rows() const { return rows; }
    const std::string& SearchTextNow() const { return SearchText; }

  protected:
    void SetupWindow() override;
    virtual void EvDrawItem(int controlId, const DRAWITEMSTRUCT& item);
    virtual void EvMeasureItem(int controlId, MEASUREITEMSTRUCT& item);
    virtual int EvCompareItem(int controlId, const COMPAREITEMSTRUCT& item);
    // A key pressed in a list box (LBS_WANTKEYBOARDINPUT): Delete in the rows runs the
    // Delete command (-2: handled); any other key is the list box's own (-1).
    LRESULT EvVKeyToItem(WORD key, HWND box);

  private:
    // Refills the rows and the counters, keeping the top row and the selected position.
    void FillList();
    // Refills when entries have left the list since the last fill.
    void RefillIfStale();
    // The selected row's entry; none (after telling the user) when no row is selected.
    DupeEntry* SelectedEntry();
    void CmDelete();
    void CmEdit();
    void CmAdd();
    void CmFind();
    void FindNext();

    TDupeStringManager& List;
    std::string SearchText;
    int32_t FindIndex = -1;
    TDupeListRows rows;
    bool refillPosted = false;
    TControlLayout layout;
};
