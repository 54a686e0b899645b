// Reading a signed decimal number from text the way the C library's conversion reads one,
// the same in every build and every locale: the settings file's numbers and the numbers
// typed into dialog fields.
#pragma once

#include <cstdint>
#include <string_view>

// Skips leading white space, then takes an optional + or - and the decimal digits up to
// the first other character. No digits give 0. A value beyond 32 bits is held at the
// nearest 32-bit limit (INT32_MAX or INT32_MIN), as a 32-bit strtol holds it.
int32_t ParseSignedDecimal(std::string_view text);
