// The one rule for group names and origin ids.
#include "util/key_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(KeyName, LettersDigitsDashUnderscoreAndDotFromOneTo64) {
    struct Case {
        std::string name;
        bool ok;
    };
    const Case cases[] = {
        {"harvex", true},
        {"Office-2_b.c", true},
        {std::string(64, 'g'), true},
        {std::string(65, 'g'), false},
        {"", false},
        {"no spaces", false},
        {"a:b", false},  // the keys' own separator
        {"a*b", false},  // a pattern in an ACL
        {"caf\xe9", false},
        {std::string("a\0b", 3), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsKeyName(c.name), c.ok) << c.name;
    }
}

}  // namespace
