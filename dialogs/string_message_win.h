// Message boxes whose text and caption come from the program's string table, by number:
// message n is string 8000 + n.
#pragma once

#include "util/win32.h"

// Shows string 8000 + textNumber (up to 255 characters) under the caption string 8000 +
// captionNumber (up to 79) over window, with style. Returns the box's answer.
int ShowStringMessage(HWND window, int textNumber, int captionNumber, UINT style);
