/*
 * Loads two strings by number into fixed buffers, cutting longer ones, and shows them in a message
 * box; number 19 loads string 8019.
 */
#include "dialogs/string_message_win.h"

#include "dialogs/resource_ids.h"

int ShowStringMessage(HWND window, int textNumber, int captionNumber, UINT style) {
    HINSTANCE module = GetModuleHandleA(nullptr);
    // Zeroed, so a string that fails to load shows as empty.
    char text[256] = {};
    char caption[80] = {};
    LoadStringA(module, static_cast<UINT>(IDS_MESSAGE_BASE + textNumber), text, sizeof text);
    LoadStringA(module, static_cast<UINT>(IDS_MESSAGE_BASE + captionNumber), caption,
                sizeof caption);
    return MessageBoxA(window, text, caption, style);
}
