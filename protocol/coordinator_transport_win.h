// The Win32 side of a peer's transport, for the peer programs that hand the coordinator
// their window.
#pragma once

#include <cstdint>

#include "util/win32.h"

// The window as the 32-bit value a hello carries. Window handles keep their meaning in
// their low 32 bits on 64-bit Windows, which is what lets 32- and 64-bit programs share
// them.
uint32_t HelloWindowOf(HWND window);
