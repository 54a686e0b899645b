/*
 * Swaps the instance items in the frame's menu for a new set, and turns a hello's window number
 * into a handle only once the named process proves to own it.
 */
#include "coord/instance_menu_win.h"

#include <cstdint>

#include "util/find_menu_popup_win.h"

bool RebuildInstanceMenu(HMENU menuBar, const std::vector<InstanceMenuItem>& items) {
    HMENU popup = menuBar != nullptr ? FindMenuPopup(menuBar, "&Harvex") : nullptr;
    if (popup == nullptr) {
        return false;
    }
    int position = 0;
    // The position stays put after a deletion, because the next item slides into it; advancing
    // then would skip that item.
    while (position < GetMenuItemCount(popup)) {
        UINT id = GetMenuItemID(popup, position);
        if (id != static_cast<UINT>(-1) &&
            id >= static_cast<UINT>(TInstanceRegistry::FirstCommand) &&
            id <= static_cast<UINT>(TInstanceRegistry::LastCommand)) {
            DeleteMenu(popup, id, MF_BYCOMMAND);
        } else {
            ++position;
        }
    }
    for (const InstanceMenuItem& item : items) {
        AppendMenuA(popup, MF_STRING, static_cast<UINT_PTR>(item.commandId), item.text.c_str());
    }
    return true;
}

HWND InstanceWindow(const HelloRecord& entry) {
    // Window handles are 32-bit values, widened with their sign as the system does.
    HWND window = reinterpret_cast<HWND>(static_cast<intptr_t>(static_cast<int32_t>(entry.window)));
    if (window == nullptr || !IsWindow(window)) {
        return nullptr;
    }
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // The system can reuse a handle for another process's window, so being a live window is not
    // enough.
    return owner == entry.processId ? window : nullptr;
}
