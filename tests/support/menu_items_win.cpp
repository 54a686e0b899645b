/*
 * Walks a popup by position and renders each item in one fixed text form.
 */
#include "tests/support/menu_items_win.h"

std::string MenuItem(UINT id, const std::string& text) {
    return std::to_string(id) + " " + text;
}

std::vector<std::string> MenuItems(HMENU popup) {
    std::vector<std::string> items;
    // GetMenuItemCount gives -1 on failure, and the loop then runs no rounds.
    const int count = popup != nullptr ? GetMenuItemCount(popup) : 0;
    for (int i = 0; i < count; ++i) {
        char text[256] = {};
        GetMenuStringA(popup, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        items.push_back(MenuItem(GetMenuItemID(popup, i), text));
    }
    return items;
}
