/*
 * Records a window's child controls once and later computes their places from that record. Apply
 * works from the first places and sizes, not the current ones, so repeated resizing adds up no
 * rounding drift.
 */
#include "window/control_layout.h"

#include "util/display_win.h"

void TControlLayout::Take(HWND window, const AnchorsOf& anchorsOf) {
    controls.clear();
    RECT area{};
    GetClientRect(window, &area);
    firstWidth = area.right;
    firstHeight = area.bottom;
    RECT outer{};
    GetWindowRect(window, &outer);
    firstWindow = {outer.right - outer.left, outer.bottom - outer.top};
    for (HWND c = GetWindow(window, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        RECT place{};
        GetWindowRect(c, &place);
        // GetWindowRect answers in screen coordinates; the two corners are mapped as two points
        // into window's client coordinates, which the later moves expect.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
        controls.push_back(Placed{c, ToRect(place), anchorsOf(c)});
    }
    taken = true;
}

void TControlLayout::Apply(HWND window) const {
    if (!taken || IsIconic(window)) {
        return;
    }
    RECT area{};
    GetClientRect(window, &area);
    HDWP moves = BeginDeferWindowPos(static_cast<int>(controls.size()));
    for (const Placed& p : controls) {
        const Rect r =
            FollowClientArea(p.first, firstWidth, firstHeight, area.right, area.bottom, p.anchors);
        if (moves != nullptr) {
            // The call may return a different handle, so its result replaces moves; after a null
            // nothing more is deferred and EndDeferWindowPos is skipped.
            moves = DeferWindowPos(moves, p.control, nullptr, r.left, r.top, r.right - r.left,
                                   r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    if (moves != nullptr) {
        EndDeferWindowPos(moves);
    }
    // Frames and owner-drawn rows are drawn for their size: all of it is drawn again.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void TControlLayout::LimitTracking(MINMAXINFO& info) const {
    if (taken) {
        info.ptMinTrackSize.x = firstWindow.cx;
        info.ptMinTrackSize.y = firstWindow.cy;
    }
}
