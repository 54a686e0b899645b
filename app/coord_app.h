// TCoordApp: the coordinator's application object; its main window is TMyFrame around
// TCoord.
#pragma once

#include "window/application.h"

class TCoordApp final : public TApplication {
  protected:
    // Builds the coordinator window (which opens the mailslots and loads the settings and
    // lists), then the frame around it.
    void InitMainWindow() override;
};
