// TWindow: what our window classes share. It owns nothing but the link between a C++
// object and its window handle; the handle is cleared when the window is destroyed, so
// code that runs after that (a destructor, say) can ask whether the window is still there.
#pragma once

#include <optional>

#include "util/win32.h"

class TWindow {
  public:
    TWindow() = default;
    TWindow(const TWindow&) = delete;
    TWindow& operator=(const TWindow&) = delete;
    virtual ~TWindow() = default;

    // The window's handle, or none before it is created and after it is destroyed.
    HWND Handle() const { return hwnd; }

    // Handles one message sent or posted to the window. Returns the message's result, or
    // none to leave the message to the system's default handling. Derived classes handle
    // what they need and pass the rest to their base.
    virtual std::optional<LRESULT> WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

    // Asked before the window closes; true lets it close. The default says yes.
    virtual bool CanClose() { return true; }

  protected:
    HWND hwnd = nullptr;
};
