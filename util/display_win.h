// Measuring on the screen: text and font sizes, palette displays, and the dialog base
// units that convert dialog units to pixels (the arithmetic is in util/rect_math.h).
#pragma once

#include <cstdint>

#include "util/rect_math.h"
#include "util/win32.h"

// The width in logical units of text drawn in dc.
int32_t TextWidth(HDC dc, const char* text);

// The character height (tmHeight) of font on the screen.
int32_t FontHeight(HFONT font);

// True when the screen uses a palette of at most 8 bits per pixel.
bool IsPaletteDisplay();

// Dialog units to pixels with the system's dialog base units, and back; truncated
// toward zero.
int32_t DluToPixelsX(int32_t units);
int32_t DluToPixelsY(int32_t units);
int32_t PixelsToDluX(int32_t pixels);
int32_t PixelsToDluY(int32_t pixels);

inline Rect ToRect(const RECT& r) {
    return {static_cast<int32_t>(r.left), static_cast<int32_t>(r.top),
            static_cast<int32_t>(r.right), static_cast<int32_t>(r.bottom)};
}
inline RECT ToRECT(const Rect& r) {
    return {r.left, r.top, r.right, r.bottom};
}
