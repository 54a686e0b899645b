/*
 * Walks the direct items of a menu by position and returns the submenu of the first exact text
 * match; it does not descend into submenus.
 */
#include "util/find_menu_popup_win.h"

#include <cstring>

HMENU FindMenuPopup(HMENU menu, const char* text) {
    int count = GetMenuItemCount(menu);
    for (int position = 0; position < count; ++position) {
        char itemText[256] = {};
        GetMenuStringA(menu, static_cast<UINT>(position), itemText, sizeof itemText, MF_BYPOSITION);
        if (std::strcmp(itemText, text) == 0) {
            return GetSubMenu(menu, position);
        }
    }
    return nullptr;
}
