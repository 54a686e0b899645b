// TMyFrame: the coordinator's main frame. It hosts the coordinator window and hands it the
// lookup message, which other processes send to the frame by its title; it lets that one
// message through the integrity filter, so instances reach an elevated coordinator.
#pragma once

#include <memory>

#include "coord/coord_window_win.h"
#include "window/frame_window.h"

class TMyFrame final : public TFrameWindow {
  public:
    // The frame titled "Harvex Coordinator" around coord, opened at its size, resizable.
    explicit TMyFrame(std::unique_ptr<TCoord> coord);

    std::optional<LRESULT> WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};
