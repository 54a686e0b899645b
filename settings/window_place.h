// Where the main window stood at the last close, kept in section [window] of the settings
// file, and the rules for where it opens: inside the screen's work area, no smaller than
// it must be, and moved down and right by steps past the places other coordinators'
// windows hold on the same display.
#pragma once

#include <cstdint>

#include "settings/profile_store.h"

inline constexpr const char* WindowSection = "window";

struct PlaceRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const PlaceRect&) const = default;
};

struct WindowPlace {
    bool known = false;  // the file had a usable place
    PlaceRect rect;      // the window's place when not maximised
    bool maximized = false;
};

namespace cfg::window {
inline WindowPlace place;
}  // namespace cfg::window

// Fills cfg::window::place from left, top, width, height and maximized; a place with a
// key missing, a width or height below 1 or a value far off any screen is not known.
void LoadWindowPlaceFrom(ProfileStore& store);
// Writes the section when the place is known; true unless a write failed.
bool SaveWindowPlaceTo(ProfileStore& store);

// Where the window opens: the saved place when known (else fallback), no smaller than
// minWidth by minHeight, no larger than the work area, moved wholly into it.
PlaceRect OpeningPlace(const WindowPlace& saved, PlaceRect fallback, PlaceRect workArea,
                       int32_t minWidth, int32_t minHeight);

// The step-th place past place: step times stepPixels right and down, starting again at
// the work area's top left corner (plus the steps past it) once it would leave the area.
PlaceRect CascadedPlace(PlaceRect place, int32_t step, int32_t stepPixels, PlaceRect workArea);
