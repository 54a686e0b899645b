/*
 * Walks the text once, past spaces and sign, gathering digits as a positive magnitude that gets
 * its sign last.
 */
#include "util/signed_decimal.h"

#include <limits>

#include "util/char_class.h"

int32_t ParseSignedDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsAsciiSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The magnitude is gathered in 64 bits and stops growing once it passes the limit.
    const int64_t limit = negative ? -static_cast<int64_t>(std::numeric_limits<int32_t>::min())
                                   : std::numeric_limits<int32_t>::max();
    int64_t magnitude = 0;
    for (; i < text.size() && IsAsciiDigit(text[i]); ++i) {
        // At most 2147483648 * 10 + 9 is reached, far inside 64 bits.
        if (magnitude <= limit) {
            magnitude = magnitude * 10 + (text[i] - '0');
        }
    }
    if (magnitude > limit) {
        magnitude = limit;
    }
    // "-2147483648" negates in 64 bits before narrowing, giving INT32_MIN.
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}
