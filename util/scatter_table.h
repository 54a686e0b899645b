// The 256 fixed 32-bit values, one per byte value, that the string hash and the stored
// value scrambler both draw on. All different, spread over the whole 32-bit range.
#pragma once

#include <cstdint>

extern const uint32_t ScatterTable[256];
