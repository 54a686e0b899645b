// TMachinesDialog: the "Machines" window, a modal dialog that lists this coordinator's own
// line (origin, outbox, last entry applied) and every other coordinator of the group heard
// from since start (share/share_machines.h gives the rows), refreshed every second while
// it is open. With sharing off it says so.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "share/share_machines.h"
#include "window/dialog.h"

class TMachinesDialog : public TDialog {
  public:
    // view gives what to show now, none while sharing is off.
    using ViewSource = std::function<std::optional<MachinesView>()>;
    TMachinesDialog(TWindow* parent, ViewSource view);

    std::optional<LRESULT> WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  protected:
    void SetupWindow() override;

  private:
    // Shows the rows of the view now, when they changed.
    void Refresh();

    ViewSource view;
    std::vector<std::string> shown;
};
