/*
 * Moves numbers between a dialog control and the profile's signed decimal text. A failed read
 * gives an empty text and so 0.
 */
#include "settings/dialog_items_win.h"

#include "settings/profile_long.h"

bool SetDlgItemLong(HWND dialog, int id, int32_t value) {
    return SetDlgItemTextA(dialog, id, FormatProfileLong(value).c_str()) != 0;
}

int32_t GetDlgItemLong(HWND dialog, int id) {
    char text[ProfileLongTextSize] = "";
    UINT got = GetDlgItemTextA(dialog, id, text, sizeof(text));
    return ParseProfileLong(std::string_view(text, got < sizeof(text) ? got : sizeof(text) - 1));
}
