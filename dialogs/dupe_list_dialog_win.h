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
//
// Its list tools (dupes/list_tools.h): Export writes the list as a list file where the
// user says; Import adds a list file's entries as Adds (which go to the other machines
// with sharing on) and says how many were new, or refuses a file that is not a list file;
// Clear removes every entry after a warning. With sharing on, Delete also asks whether
// the other machines should forget the entry.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "dialogs/dupe_list_rows.h"
#include "dupes/dupe_list.h"
#include "window/control_layout.h"
#include "window/dialog.h"

// What the viewer reaches beyond its list; an empty function is a part not there.
struct ViewerReach {
    // Whether sharing is on now.
    std::function<bool()> sharingOn;
    // An entry the viewer imported, to go where Adds go.
    std::function<void(const char* key, const char* poster, int32_t lines)> imported;
    // The other machines are to forget this entry.
    std::function<void(const char* key, const char* poster, int32_t lines)> forget;
    // Asks for a list file's path, to write (save) or to read; none when cancelled. Empty:
    // the system's file dialog.
    std::function<std::optional<std::string>(bool save)> askPath;
};

class TDupeListDialog : public TDialog {
  public:
    // The viewer on list, owned by parent. REQUIRES: list outlives the dialog.
    TDupeListDialog(TWindow* parent, TDupeStringManager& list, ViewerReach reach = {});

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
    void CmExport();
    void CmImport();
    void CmClear();
    bool SharingOn() const { return reach.sharingOn && reach.sharingOn(); }
    std::optional<std::string> AskPath(bool save);

    TDupeStringManager& List;
    ViewerReach reach;
    std::string SearchText;
    int32_t FindIndex = -1;
    TDupeListRows rows;
    bool refillPosted = false;
    TControlLayout layout;
};
