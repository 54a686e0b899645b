// Opens and closes the coordinator's dialogs for the pictures in docs/
// (tests/app/screenshot.sh), as the menu, the buttons and a click on a row do:
//   shot_driver CAPTION ID        posts command ID to the top-level window titled CAPTION
//                                 ("Harvex Coordinator" and 103 open the preferences; a
//                                 dialog's caption and 2 cancel it)
//   shot_driver CAPTION ID ROW    selects row ROW of list box ID of that window
//   shot_driver CAPTION size W H  makes that window W by H pixels, as dragging its border
//                                 does
// Returns 0 when the message went out, 1 when no such window is there, 2 on bad arguments.
#include <cstdlib>
#include <cstring>

#include "util/win32.h"

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4 && argc != 5) {
        return 2;
    }
    HWND window = FindWindowA(nullptr, argv[1]);
    if (window == nullptr) {
        return 1;
    }
    if (argc == 5) {
        if (std::strcmp(argv[2], "size") != 0) {
            return 2;
        }
        SetWindowPos(window, nullptr, 0, 0, std::atoi(argv[3]), std::atoi(argv[4]),
                     SWP_NOMOVE | SWP_NOZORDER);
        return 0;
    }
    const int id = std::atoi(argv[2]);
    if (argc == 4) {
        HWND list = GetDlgItem(window, id);
        if (list == nullptr) {
            return 1;
        }
        SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(std::atoi(argv[3])), 0);
        return 0;
    }
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
    return 0;
}
