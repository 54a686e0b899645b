// FindMenuPopup: finds a popup of a menu by its item text, as the coordinator finds its
// "&Harvex" menu at run time.
#pragma once

#include "util/win32.h"

// The popup submenu of the first item of menu whose text equals text exactly (case and the
// "&" marker count; item texts are read up to 255 characters), or none.
HMENU FindMenuPopup(HMENU menu, const char* text);
