// The coordinator's program entry: sets the process-wide values, then runs the application.
// A coordinator that cannot start says why in a message box and on standard error (which
// a Windows program without a console drops, and Wine hands to the terminal or log that
// started it), and ends with its own exit status (app/coord_app.h).
#include <cstdio>

#include "app/coord_app.h"
#include "coord/lookup_message_win.h"
#include "coord/mailslot_win.h"
#include "protocol/records.h"
#include "util/file_error.h"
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

void TellNotStarted(std::string text) {
    std::string oneLine = text;
    for (std::size_t at = oneLine.find("\n\n"); at != std::string::npos;
         at = oneLine.find("\n\n")) {
        oneLine.replace(at, 2, " ");
    }
    std::fprintf(stderr, "coordinator: %s\n", oneLine.c_str());
    std::fflush(stderr);
    MessageBoxA(nullptr, text.c_str(), "Coordinator not started", MB_OK | MB_ICONSTOP);
}

std::string NoWindowText(uint32_t error) {
    const std::string reason =
        error != 0 ? SystemErrorText(error) + " (error " + std::to_string(error) + ")"
                   : "the system gave no reason";
    return "The Harvex Coordinator cannot create its window (" + reason +
           "), so it cannot serve and ends now.\n\n"
           "Under Wine this happens when the Wine prefix's desktop was started without a "
           "display, by a Wine program started where DISPLAY was not set: once the Wine "
           "programs of the prefix have ended, start the coordinator again on a display.";
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int showCommand) {
    // The mailslots first: a coordinator that cannot take them says so and ends before its
    // window, which peers find by its title, exists.
    auto mailslots = std::make_unique<TCoordSlots>();
    if (!mailslots->HoldsAll()) {
        TellNotStarted(mailslots->Problem());
        return mailslots->AnotherHoldsThem() ? ExitAnotherCoordinator : ExitNoMailslots;
    }
    SetHomeDir();
    FindHelpFile();
    DupeLookupMsg = RegisterWindowMessageA(LookupMessageName);
    TCoordApp app(std::move(mailslots));
    const int status = app.Run(showCommand);
    if (status == TApplication::NoMainWindow) {
        TellNotStarted(NoWindowText(app.CreateError()));
        return ExitNoWindow;
    }
    return status;
}
