// TMyFrame: the coordinator's main frame. It hosts the coordinator window and hands it the
// lookup message, which other processes send to the frame by its title; it lets that one
// message through the integrity filter, so instances reach an elevated coordinator. It
// opens where it was at the last close ([window] of the settings), inside the screen,
// and steps down and right past a place another coordinator's window took on the display.
#pragma once

#include <memory>

#include "app/window_claim_win.h"
#include "coord/coord_window_win.h"
#include "window/frame_window.h"

class TMyFrame final : public TFrameWindow {
  public:
    // The frame titled "Harvex Coordinator" around coord, opened at its size, resizable.
    explicit TMyFrame(std::unique_ptr<TCoord> coord);

    std::optional<LRESULT> WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  protected:
    int PlaceBeforeShow(int showCommand) override;

  private:
    // Places tried past the first, and how far apart (pixels, right and down).
    static constexpr int32_t CascadeSteps = 16;
    static constexpr int32_t CascadePixels = 30;
    TWindowClaim claim;
};
