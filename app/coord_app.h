// TCoordApp: the coordinator's application object; its main window is TMyFrame around
// TCoord.
#pragma once

#include <memory>

#include "coord/mailslot_win.h"
#include "window/application.h"

// The program's exit statuses besides 0 (closed by its user): its window could not be
// created; it could not take its mailslots because another coordinator holds them, or for
// another reason. Each is told in a message box and on standard error first.
inline constexpr int ExitNoWindow = 1;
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
