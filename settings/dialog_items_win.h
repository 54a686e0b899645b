// A dialog control's text as a signed number.
#pragma once

#include <cstdint>

#include "util/win32.h"

// Sets the text of control id of dialog to value in signed decimal. Returns false when
// the control could not be set.
bool SetDlgItemLong(HWND dialog, int id, int32_t value);

// The number in the first 31 characters of the control's text, converted as a long value
// of the settings file is (settings/profile_long.h); 0 when there is none.
int32_t GetDlgItemLong(HWND dialog, int id);
