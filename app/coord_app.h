// TCoordApp: the coordinator's application object; its main window is TMyFrame around
// TCoord.
#pragma once

#include <memory>

#include "coord/mailslot_win.h"
#include "window/application.h"

// The program's exit status when it could not take its mailslots: another coordinator
// holds them, or they could not be created for another reason.
inline constexpr int ExitAnotherCoordinator = 3;
inline constexpr int ExitNoMailslots = 4;

class TCoordApp final : public TApplication {
  public:
    // REQUIRES: mailslots holds all three slots.
    explicit TCoordApp(std::unique_ptr<TCoordSlots> mailslots) : mailslots(std::move(mailslots)) {}

  protected:
    // Builds the coordinator window on the mailslots (it loads the settings and lists),
    // then the frame around it.
    void InitMainWindow() override;

  private:
    std::unique_ptr<TCoordSlots> mailslots;
};
