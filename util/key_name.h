// The one rule for the names that go into the sharing server's keys and entries: a group
// and an origin id are 1 to MaxKeyNameChars letters, digits, '-', '_' and '.' (ASCII
// only), so that a key stays one word that every server, client and ACL pattern takes as
// it is.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "util/char_class.h"

inline constexpr std::size_t MaxKeyNameChars = 64;

inline bool IsKeyNameChar(char c) {
    return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '-' || c == '_' || c == '.';
}

inline bool IsKeyName(std::string_view name) {
    return !name.empty() && name.size() <= MaxKeyNameChars &&
           std::all_of(name.begin(), name.end(), IsKeyNameChar);
}
