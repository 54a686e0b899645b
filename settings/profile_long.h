// Numbers in a profile file as signed decimal text: the form the settings file reads for
// its long values and writes for every number, and its lenient conversion.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/profile_store.h"

// The stored value is looked at only up to this many characters.
inline constexpr std::size_t ProfileLongTextSize = 32;  // 31 characters and a zero byte

// Converts text as a long value is read: leading white space skipped, one optional + or -,
// then decimal digits up to the first other character. No digits gives 0 (so hexadecimal
// "0x800" gives 0); a value beyond the 32-bit range gives the nearest end of that range.
int32_t ParseProfileLong(std::string_view text);

// The value as signed decimal text, as "%ld" formats it.
std::string FormatProfileLong(int32_t value);

// The key's value read as text (its first 31 characters) and converted by ParseProfileLong;
// def when the key is missing.
int32_t ReadProfileLongFrom(ProfileStore& store, const char* section, const char* key, int32_t def);

// Writes value as signed decimal text; returns false when the write failed.
bool WriteProfileLongTo(ProfileStore& store, const char* section, const char* key, int32_t value);
