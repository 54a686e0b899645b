// The strict rule for unsigned numbers: digits only, within a bound, never overflowing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "util/unsigned_decimal.h"

// A row without a value means the whole text is refused, so "1a" gives nothing rather than 1.
TEST(ParseUnsignedDecimal, TakesDigitsOnlyWithinTheBound) {
    struct Case {
        std::string text;
        uint64_t max;
        LeadingZeros zeros;
        std::optional<uint64_t> value;
    };
    const auto A = LeadingZeros::Allowed;
    const auto R = LeadingZeros::Refused;
    // The bound itself is accepted: 100 passes under 100, and 101 does not. The number of digits
    // decides nothing, since a long run of zeros before a 7 still gives 7 under a bound of 7. One
    // literal is split after \0 because the 2 would otherwise be read into the octal escape; its
    // length of 3 carries the zero byte into the string.
    const Case cases[] = {
        {"0", UINT64_MAX, R, 0},
        {"42", UINT64_MAX, R, 42},
        {"042", UINT64_MAX, A, 42},
        {"042", UINT64_MAX, R, std::nullopt},
        {"00", UINT64_MAX, R, std::nullopt},
        {"", UINT64_MAX, A, std::nullopt},
        {"-1", UINT64_MAX, A, std::nullopt},
        {"+1", UINT64_MAX, A, std::nullopt},
        {" 1", UINT64_MAX, A, std::nullopt},
        {"1 ", UINT64_MAX, A, std::nullopt},
        {"1a", UINT64_MAX, A, std::nullopt},
        {std::string("1\0"
                     "2",
                     3),
         UINT64_MAX, A, std::nullopt},
        {"18446744073709551615", UINT64_MAX, A, UINT64_MAX},
        {"18446744073709551616", UINT64_MAX, A, std::nullopt},
        {"99999999999999999999999", UINT64_MAX, A, std::nullopt},
        {"9223372036854775807", INT64_MAX, A, INT64_MAX},
        {"9223372036854775808", INT64_MAX, A, std::nullopt},
        {"100", 100, A, 100},
        {"101", 100, A, std::nullopt},
        {"0000000000000000000000000007", 7, A, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseUnsignedDecimal(c.text, c.max, c.zeros), c.value) << '"' << c.text << '"';
    }
}
