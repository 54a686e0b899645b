// TLiveRowsDialog: a modal window of text rows that it refreshes every second while it is
// open: the "Machines" window (the machines of the sharing group, share/share_machines.h)
// and the "Statistics" window (dupes/list_statistics.h) are two of it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "window/dialog.h"

class TLiveRowsDialog : public TDialog {
  public:
    // rows gives what to show now; caption is the window's.
    using RowSource = std::function<std::vector<std::string>()>;
    TLiveRowsDialog(TWindow* parent, std::string caption, RowSource rows);

    std::optional<LRESULT> WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  protected:
    void SetupWindow() override;

  private:
    // Shows the rows now, when they changed.
    void Refresh();

    std::string caption;
    RowSource rows;
    std::vector<std::string> shown;
};
