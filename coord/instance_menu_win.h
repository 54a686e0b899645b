// The Win32 side of the instance registry: the "&Harvex" menu's instance items and the
// window an instance names.
#pragma once

#include <vector>

#include "coord/instance_registry.h"
#include "util/win32.h"

// Finds the "&Harvex" popup of menuBar, deletes its items with ids 901 to 999 and appends
// items. Returns false (and changes nothing) when the menu has no such popup.
bool RebuildInstanceMenu(HMENU menuBar, const std::vector<InstanceMenuItem>& items);

// The window the hello names, when it is a window of the process the hello names; else
// none. A hello cannot bring another program's window to the front.
HWND InstanceWindow(const HelloRecord& entry);
