#include "settings/window_place.h"

#include <algorithm>
#include <string>

namespace {

// A coordinate beyond this is no screen's.
constexpr int32_t FarOff = 100000;

}  // namespace

void LoadWindowPlaceFrom(ProfileStore& store) {
    constexpr int32_t Missing = INT32_MIN;
    const int32_t left = store.ReadInt(WindowSection, "left", Missing);
    const int32_t top = store.ReadInt(WindowSection, "top", Missing);
    const int32_t width = store.ReadInt(WindowSection, "width", Missing);
    const int32_t height = store.ReadInt(WindowSection, "height", Missing);
    WindowPlace place;
    place.maximized = store.ReadInt(WindowSection, "maximized", 0) != 0;
    const bool usable = left > -FarOff && left < FarOff && top > -FarOff && top < FarOff &&
                        width >= 1 && width < FarOff && height >= 1 && height < FarOff;
    if (usable) {
        place.known = true;
        place.rect = PlaceRect{left, top, left + width, top + height};
    }
    cfg::window::place = place;
}

bool SaveWindowPlaceTo(ProfileStore& store) {
    const WindowPlace& place = cfg::window::place;
    if (!place.known) {
        return true;
    }
    bool written = true;
    auto put = [&](const char* key, int32_t value) {
        written = store.WriteText(WindowSection, key, std::to_string(value).c_str()) && written;
    };
    put("left", place.rect.left);
    put("top", place.rect.top);
    put("width", place.rect.Width());
    put("height", place.rect.Height());
    put("maximized", place.maximized ? 1 : 0);
    return written;
}

PlaceRect OpeningPlace(const WindowPlace& saved, PlaceRect fallback, PlaceRect workArea,
                       int32_t minWidth, int32_t minHeight) {
    PlaceRect r = saved.known ? saved.rect : fallback;
    const int32_t width =
        std::min(std::max(r.Width(), minWidth), std::max(workArea.Width(), minWidth));
    const int32_t height =
        std::min(std::max(r.Height(), minHeight), std::max(workArea.Height(), minHeight));
    int32_t left = std::min(r.left, workArea.right - width);
    int32_t top = std::min(r.top, workArea.bottom - height);
    left = std::max(left, workArea.left);
    top = std::max(top, workArea.top);
    return PlaceRect{left, top, left + width, top + height};
}

PlaceRect CascadedPlace(PlaceRect place, int32_t step, int32_t stepPixels, PlaceRect workArea) {
    int32_t left = place.left + step * stepPixels;
    int32_t top = place.top + step * stepPixels;
    if (left + place.Width() > workArea.right || top + place.Height() > workArea.bottom) {
        // Start again from the corner, past the steps that stayed inside from there.
        const int32_t roomX =
            std::max(0, workArea.Width() - place.Width()) / std::max(1, stepPixels);
        const int32_t roomY =
            std::max(0, workArea.Height() - place.Height()) / std::max(1, stepPixels);
        const int32_t room = std::max(1, std::min(roomX, roomY) + 1);
        const int32_t n = step % room;
        left = workArea.left + n * stepPixels;
        top = workArea.top + n * stepPixels;
    }
    return PlaceRect{left, top, left + place.Width(), top + place.Height()};
}
