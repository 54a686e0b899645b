#include "util/unsigned_decimal.h"

#include "util/char_class.h"

std::optional<uint64_t> ParseUnsignedDecimal(std::string_view text, uint64_t max,
                                             LeadingZeros zeros) {
    if (text.empty() ||
        (zeros == LeadingZeros::Refused && text.size() > 1 && text.front() == '0')) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (!IsAsciiDigit(c)) {
            return std::nullopt;
        }
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        if (value > (max - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}
