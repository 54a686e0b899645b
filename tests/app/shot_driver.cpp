// Opens and closes the coordinator's dialogs for the pictures in docs/
// (tests/app/screenshot.sh), as the menu and the buttons do:
//   shot_driver CAPTION ID    posts command ID to the top-level window titled CAPTION
// ("Harvex Coordinator" and 103 open the preferences; a dialog's caption and 2 cancel it).
// Returns 0 when the command went out, 1 when no such window is there, 2 on bad arguments.
#include <cstdlib>

#include "util/win32.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    HWND window = FindWindowA(nullptr, argv[1]);
    if (window == nullptr) {
        return 1;
    }
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(std::atoi(argv[2]), BN_CLICKED), 0);
    return 0;
}
