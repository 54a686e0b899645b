// The coordinator's program entry: sets the process-wide values, then runs the application.
#include "app/coord_app.h"
#include "coord/lookup_message_win.h"
#include "coord/mailslot_win.h"
#include "protocol/records.h"
#include "util/help_file.h"
#include "util/home_dir.h"

namespace {

// HomeDir is the current directory at start-up. When it cannot be read (or is longer than
// a path may be), the coordinator names its files relative to ".", which is still the
// current directory for every file call.
void SetHomeDir() {
    char directory[MAX_PATH] = {};
    DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
    HomeDir = length > 0 && length < sizeof directory ? std::string(directory, length) : ".";
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
    // The mailslots first: a coordinator that cannot take them says so and ends before its
    // window, which peers find by its title, exists.
    auto mailslots = std::make_unique<TCoordSlots>();
    if (!mailslots->HoldsAll()) {
        MessageBoxA(nullptr, mailslots->Problem().c_str(), "Coordinator not started",
                    MB_OK | MB_ICONSTOP);
        return mailslots->AnotherHoldsThem() ? ExitAnotherCoordinator : ExitNoMailslots;
    }
    SetHomeDir();
    FindHelpFile();
    DupeLookupMsg = RegisterWindowMessageA(LookupMessageName);
    TCoordApp app(std::move(mailslots));
    return app.Run(showCommand);
}
