/*
 * Starts the main window, then pumps messages, offering each one to the client dialog before
 * ordinary dispatch.
 */
#include "window/application.h"

int TApplication::Run(int showCommand) {
    InitMainWindow();
    if (!mainWindow || !mainWindow->Create(showCommand)) {
        createError = GetLastError();
        return NoMainWindow;
    }
    MSG msg{};
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TDialog* client = mainWindow->Client();
        HWND panel = client != nullptr ? client->Handle() : nullptr;
        if (panel != nullptr && IsDialogMessageA(panel, &msg)) {
            // IsDialogMessageA has already dispatched what it accepts; going on would deliver the
            // message twice.
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}
