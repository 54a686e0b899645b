/*
 * Works out rectangle positions and sizes: fitting one rectangle to another's proportions,
 * converting dialog units, and moving or stretching a rectangle as its client area grows. FitRect
 * computes with floats and comes back to integers through TruncateToInt, while FollowClientArea
 * handles each axis apart through FollowAxis. No state is kept between calls.
 */
#include "util/rect_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Truncates toward zero, kept inside the 32-bit range (and 0 for a value that is not a
// number), so that no conversion is undefined.
int32_t TruncateToInt(float value) {
    if (std::isnan(value)) {
        return 0;
    }
    // A float cannot hold 2147483647 and rounds it to 2147483648, so this catches the first value
    // past the range.
    if (value >= 2147483647.0f) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= -2147483648.0f) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

}  // namespace

void OffsetRectBy(Rect& rect, int32_t dx, int32_t dy) {
    rect.left += dx;
    rect.right += dx;
    rect.top += dy;
    rect.bottom += dy;
}

void FitRect(Rect& target, const Rect& source, const FitOptions& options) {
    const int32_t sourceWidth = source.right - source.left;
    const int32_t sourceHeight = source.bottom - source.top;
    const int32_t oldWidth = target.right - target.left;
    const int32_t oldHeight = target.bottom - target.top;

    int32_t width = oldWidth;
    int32_t height = oldHeight;
    if (options.clamp) {
        // The limit is one below the maximum: width 300 with maxWidth 200 becomes 199.
        width = std::min(width, options.maxWidth - 1);
        height = std::min(height, options.maxHeight - 1);
    }

    // This size stands when proportions are not kept or a source side is 0.
    int32_t newWidth = sourceWidth;
    int32_t newHeight = sourceHeight;
    const bool sameSize = width == sourceWidth && height == sourceHeight;
    if (options.keepProportions && !sameSize && sourceWidth != 0 && sourceHeight != 0) {
        const float ratio = static_cast<float>(sourceWidth) / static_cast<float>(sourceHeight);
        const int32_t heightForWidth = TruncateToInt(static_cast<float>(width) * (1.0f / ratio));
        // Source 200 by 100 into 100 by 80: the height for the width is 50, which fits, giving 100
        // by 50. Into 100 by 40 the height leads, giving 80 by 40.
        if (height >= heightForWidth) {
            newWidth = width;
            newHeight = heightForWidth;
        } else {
            newWidth = TruncateToInt(static_cast<float>(height) * ratio);
            newHeight = height;
        }
    }
    target.right = target.left + newWidth;
    target.bottom = target.top + newHeight;

    if (options.centre) {
        // Centres within the size before clamping; a result larger than that stays at the old
        // corner.
        OffsetRectBy(target, std::max(0, (oldWidth - newWidth) / 2),
                     std::max(0, (oldHeight - newHeight) / 2));
    }
}

int32_t DialogUnitsToPixels(int32_t units, int32_t baseUnit, int32_t unitsPerBase) {
    // The product is made in 64 bits and divided last, so it cannot overflow and rounds once: 7 *
    // 6 / 4 gives 10. unitsPerBase must not be 0.
    return static_cast<int32_t>(int64_t{units} * baseUnit / unitsPerBase);
}

int32_t PixelsToDialogUnits(int32_t pixels, int32_t baseUnit, int32_t unitsPerBase) {
    if (baseUnit == 0) {
        return 0;
    }
    return static_cast<int32_t>(int64_t{pixels} * unitsPerBase / baseUnit);
}

namespace {

// Moves or stretches the span low..high by growth as follow says.
void FollowAxis(int32_t& low, int32_t& high, int32_t growth, Follow follow) {
    switch (follow) {
        case Follow::Stay:
            break;
        case Follow::Move:
            low += growth;
            high += growth;
            break;
        case Follow::Stretch:
            high += growth;
            break;
        case Follow::Centre:
            // Both ends move by the same half, so the size is kept: a growth of 5 moves them by 2.
            low += growth / 2;
            high += growth / 2;
            break;
    }
}

}  // namespace

Rect FollowClientArea(const Rect& original, int32_t firstWidth, int32_t firstHeight, int32_t width,
                      int32_t height, FollowAnchors anchors) {
    Rect placed = original;
    // Growth is measured from the first size and not the previous one, so rounding does not add up
    // over repeated resizing. A smaller area counts as no growth: 300 against 400 gives 0.
    FollowAxis(placed.left, placed.right, std::max(0, width - firstWidth), anchors.across);
    FollowAxis(placed.top, placed.bottom, std::max(0, height - firstHeight), anchors.down);
    return placed;
}
