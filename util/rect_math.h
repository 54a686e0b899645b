// Rectangle and dialog-unit arithmetic, kept apart from the platform calls that supply
// the rectangles and base units (util/display_win.h), so that it is the same everywhere.
#pragma once

#include <cstdint>

// The platform's rectangle: left, top, right, bottom.
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool operator==(const Rect&) const = default;
};

// Moves the rectangle right by dx and down by dy.
void OffsetRectBy(Rect& rect, int32_t dx, int32_t dy);

struct FitOptions {
    bool keepProportions = false;  // shape the target like the source
    bool centre = false;           // keep the new rectangle centred in the old target
    bool clamp = false;            // limit the target to maxWidth - 1 by maxHeight - 1
    int32_t maxWidth = 0;
    int32_t maxHeight = 0;
};

// Fits target to source. Without keepProportions (or when the target already has the
// source's size), target gets the source's width and height. Otherwise it gets the
// largest size of the source's proportions (width / height in single precision) that its
// own (clamped) width and height allow. A source without width or height has no
// proportions: target then gets the source's size. centre then moves it right and down
// by half of what it shrank.
void FitRect(Rect& target, const Rect& source, const FitOptions& options);

// units * baseUnit / unitsPerBase and pixels * unitsPerBase / baseUnit, truncated toward
// zero: dialog units and pixels for a base unit that spans unitsPerBase dialog units (4
// across, 8 down). A base unit of 0 gives 0.
int32_t DialogUnitsToPixels(int32_t units, int32_t baseUnit, int32_t unitsPerBase);
int32_t PixelsToDialogUnits(int32_t pixels, int32_t baseUnit, int32_t unitsPerBase);

inline constexpr int32_t DialogUnitsAcross = 4;
inline constexpr int32_t DialogUnitsDown = 8;

// How a control follows the client area of its window along one axis when the area grows
// from its first size: it stays where it is, moves by the growth, stretches by it, or
// moves by half of it (staying centred).
enum class Follow { Stay, Move, Stretch, Centre };

struct FollowAnchors {
    Follow across = Follow::Stay;
    Follow down = Follow::Stay;
};

// Where a control placed at original in a client area of firstWidth by firstHeight goes
// in one of width by height. An area smaller than the first counts as the first: the
// controls keep their places and the window cuts them.
Rect FollowClientArea(const Rect& original, int32_t firstWidth, int32_t firstHeight, int32_t width,
                      int32_t height, FollowAnchors anchors);
