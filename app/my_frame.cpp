#include "app/my_frame.h"

#include "coord/lookup_message_win.h"
#include "dialogs/resource_ids.h"
#include "protocol/records.h"

TMyFrame::TMyFrame(std::unique_ptr<TCoord> coord)
    : TFrameWindow(CoordinatorTitle, std::move(coord), true) {
    // The frame opens at the panel's size; the user can make it larger or maximise it, and
    // the trace log takes the room.
    style = WS_OVERLAPPEDWINDOW;
    AssignMenu(IDM_MAIN);
}

std::optional<LRESULT> TMyFrame::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == DupeLookupMsg && DupeLookupMsg != 0) {
        TDialog* client = Client();
        return client != nullptr ? client->WindowProc(msg, wParam, lParam).value_or(0) : 0;
    }
    if (msg == WM_INITMENUPOPUP) {
        // The coordinator keeps the "Harvex" menu up to date as it opens.
        TDialog* client = Client();
        if (client != nullptr) {
            client->WindowProc(msg, wParam, lParam);
        }
        return 0;
    }
    if (msg == WM_CREATE && DupeLookupMsg != 0) {
        ChangeWindowMessageFilterEx(hwnd, DupeLookupMsg, MSGFLT_ALLOW, nullptr);
    }
    return TFrameWindow::WindowProc(msg, wParam, lParam);
}
