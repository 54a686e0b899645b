/*
 * Measures text, fonts and the screen through GDI, and feeds the system's dialog base units to the
 * shared conversion helpers. FontHeight and IsPaletteDisplay each borrow the screen's context
 * through a ScreenDC, which hands it back on every return path.
 */
#include "util/display_win.h"

#include <cstring>

namespace {

// The screen's device context, released when done.
class ScreenDC {
  public:
    ScreenDC() : dc(GetDC(nullptr)) {}
    ~ScreenDC() {
        if (dc != nullptr) {
            ReleaseDC(nullptr, dc);
        }
    }
    // A copy would release the same context twice.
    ScreenDC(const ScreenDC&) = delete;
    ScreenDC& operator=(const ScreenDC&) = delete;
    HDC get() const { return dc; }

  private:
    HDC dc;
};

// GetDialogBaseUnits packs both units into one value: horizontal in the low word, vertical in the
// high word.
int32_t BaseUnitX() {
    return LOWORD(GetDialogBaseUnits());
}
int32_t BaseUnitY() {
    return HIWORD(GetDialogBaseUnits());
}

}  // namespace

int32_t TextWidth(HDC dc, const char* text) {
    SIZE size{0, 0};
    GetTextExtentPointA(dc, text, static_cast<int>(std::strlen(text)), &size);
    return size.cx;
}

int32_t FontHeight(HFONT font) {
    ScreenDC screen;
    if (screen.get() == nullptr) {
        return 0;
    }
    HGDIOBJ old = SelectObject(screen.get(), font);
    TEXTMETRICA metrics{};
    GetTextMetricsA(screen.get(), &metrics);
    // The old font goes back before the context is released, so font is no longer selected and its
    // owner can delete it.
    SelectObject(screen.get(), old);
    return metrics.tmHeight;
}

bool IsPaletteDisplay() {
    ScreenDC screen;
    if (screen.get() == nullptr) {
        return false;
    }
    return (GetDeviceCaps(screen.get(), RASTERCAPS) & RC_PALETTE) != 0 &&
           GetDeviceCaps(screen.get(), BITSPIXEL) <= 8;
}

int32_t DluToPixelsX(int32_t units) {
    return DialogUnitsToPixels(units, BaseUnitX(), DialogUnitsAcross);
}
int32_t DluToPixelsY(int32_t units) {
    return DialogUnitsToPixels(units, BaseUnitY(), DialogUnitsDown);
}
int32_t PixelsToDluX(int32_t pixels) {
    return PixelsToDialogUnits(pixels, BaseUnitX(), DialogUnitsAcross);
}
int32_t PixelsToDluY(int32_t pixels) {
    return PixelsToDialogUnits(pixels, BaseUnitY(), DialogUnitsDown);
}
