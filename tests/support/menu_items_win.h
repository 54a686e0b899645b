// Reading a menu back, for the tests of the menus the coordinator builds.
#pragma once

#include <string>
#include <vector>

#include "util/win32.h"

// One item as MenuItems shows it: its id, a space and its text.
std::string MenuItem(UINT id, const std::string& text);

// Each item of popup as MenuItem of its id and text, in order ("0 " for a separator);
// empty for no popup.
std::vector<std::string> MenuItems(HMENU popup);
