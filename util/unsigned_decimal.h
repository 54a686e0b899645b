// Reading an unsigned decimal number that must be exactly that: digits only (no sign, no
// blanks, nothing after them), at least one, and no larger than a given bound. The one
// strict rule for numbers in records, stream entries, file names and typed fields; the
// settings file's numbers read as the C library reads them (signed_decimal.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

enum class LeadingZeros {
    Allowed,
    Refused  // "0" alone is the only text that may start with a zero
};

// The value of text, or none when it is not digits only, is empty, is above max, or (with
// LeadingZeros::Refused) starts with a zero and is not "0". Never overflows.
std::optional<uint64_t> ParseUnsignedDecimal(std::string_view text, uint64_t max = UINT64_MAX,
                                             LeadingZeros zeros = LeadingZeros::Allowed);
