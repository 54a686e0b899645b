// The rule that turns a number typed into a dialog field into a value.
#include <gtest/gtest.h>

#include <string>

#include "util/signed_decimal.h"

TEST(ParseSignedDecimal, BlanksSignDigitsAndTheFirstOtherCharacter) {
    struct Case {
        std::string text;
        int32_t value;
    };
    // One sign at most is read, and it must touch the digits. Values out of range stop at the
    // nearest limit, so 2147483648 gives 2147483647. The lowest value is written as a subtraction
    // because 2147483648 does not fit an int. "\xA0" stands apart from "5" because a hex escape
    // would take the digit in.
    const Case cases[] = {
        {"2048", 2048},
        {" 500 items", 500},
        {"\t\n\v\f\r 7", 7},
        {"-12", -12},
        {"+12", 12},
        {"0042", 42},
        {"", 0},
        {"   ", 0},
        {"letters", 0},
        {"-", 0},
        {"+-3", 0},
        {"- 3", 0},
        {"1 2", 1},
        {"12abc34", 12},
        {"3.9", 3},
        {"\xA0"
         "5",
         0},  // only ASCII white space is skipped
        {std::string("9\0"
                     "9",
                     3),
         9},
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999999", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"-2147483649", -2147483647 - 1},
        {"-000000000000000000000001", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseSignedDecimal(c.text), c.value) << '"' << c.text << '"';
    }
}
