// TControlLayout: keeps a resizable dialog's controls where they belong as its client area
// grows. It takes each control's first place with the anchors the dialog gives it (stay,
// move, stretch or stay centred along each axis, util/rect_math.h) and places them all
// again for the client area of the moment. The first window size is the smallest the user
// can drag the window to, so nothing ever has to shrink below its template's size.
#pragma once

#include <functional>
#include <vector>

#include "util/rect_math.h"
#include "util/win32.h"

class TControlLayout {
  public:
    using AnchorsOf = std::function<FollowAnchors(HWND control)>;

    // Takes the client size and the window size of window now, and the place of each of
    // its child controls with the anchors anchorsOf gives it. Call it once the controls
    // exist and before the window is resized.
    void Take(HWND window, const AnchorsOf& anchorsOf);
    // Places every control for the client area of window now (on WM_SIZE) and has the
    // window drawn again. Does nothing before Take or while window is minimised.
    void Apply(HWND window) const;
    // Makes the first window size the smallest track size (on WM_GETMINMAXINFO).
    void LimitTracking(MINMAXINFO& info) const;

    bool Taken() const { return taken; }

  private:
    struct Placed {
        HWND control;
        Rect first;
        FollowAnchors anchors;
    };
    std::vector<Placed> controls;
    int32_t firstWidth = 0;
    int32_t firstHeight = 0;
    SIZE firstWindow{};
    bool taken = false;
};
