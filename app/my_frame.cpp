#include "app/my_frame.h"

#include "coord/lookup_message_win.h"
#include "dialogs/resource_ids.h"
#include "protocol/records.h"
#include "settings/window_place.h"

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

int TMyFrame::PlaceBeforeShow(int showCommand) {
    RECT now{};
    GetWindowRect(hwnd, &now);  // the size that fits the panel, where the system put it
    RECT work{};
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
        work = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    const PlaceRect area{work.left, work.top, work.right, work.bottom};
    const PlaceRect first =
        OpeningPlace(cfg::window::place, PlaceRect{now.left, now.top, now.right, now.bottom}, area,
                     now.right - now.left, now.bottom - now.top);
    PlaceRect place = first;
    for (int32_t step = 0; step <= CascadeSteps; ++step) {
        const PlaceRect tried = CascadedPlace(first, step, CascadePixels, area);
        if (claim.Take(tried.left, tried.top)) {
            place = tried;
            break;
        }
    }
    SetWindowPos(hwnd, nullptr, place.left, place.top, place.Width(), place.Height(),
                 SWP_NOZORDER | SWP_NOACTIVATE);
    const bool asDefault =
        showCommand == SW_SHOWNORMAL || showCommand == SW_SHOWDEFAULT || showCommand == SW_SHOW;
    return cfg::window::place.known && cfg::window::place.maximized && asDefault ? SW_SHOWMAXIMIZED
                                                                                 : showCommand;
}
