// Long values as text, and the key phrase's form.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "settings/key_phrase.h"
#include "settings/profile_long.h"
#include "tests/settings/memory_profile.h"

TEST(ParseProfileLong, LenientSignedDecimal) {
    struct Case {
        const char* text;
        int32_t value;
    };
    // One sign at most is taken, and a digit must follow it directly, so "+-1" and "- 1" give 0.
    // Leading blanks and tabs are skipped, and reading stops at the first character that is not a
    // digit.
    const Case cases[] = {
        {"2048", 2048},
        {"-5", -5},
        {"+12", 12},
        {" \t 42xyz", 42},
        {"0x800", 0},  // hexadecimal reads as its leading 0
        {"", 0},
        {"abc", 0},
        {"-", 0},
        {"+-1", 0},
        {"- 1", 0},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"99999999999999999999", INT32_MAX},  // past the range: its nearest end
        {"-99999999999999999999", INT32_MIN},
        {"12632256", 12632256},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseProfileLong(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(ProfileLong, ReadsTheFirst31CharactersAndWritesDecimal) {
    MemoryProfile file;
    // The stored text has 32 characters. Reading all of it would give 12, so the result 1 shows
    // where the cut falls.
    file.WriteText("s", "long", (std::string(30, '0') + "12").c_str());
    file.WriteText("s", "hex", "0x800");
    EXPECT_EQ(ReadProfileLongFrom(file, "s", "long", 9), 1);  // "000...01" of 31 characters
    // A key that is present but reads as 0 must not fall back to the default of 9.
    EXPECT_EQ(ReadProfileLongFrom(file, "s", "hex", 9), 0);
    EXPECT_EQ(ReadProfileLongFrom(file, "s", "missing", -77), -77);
    // The lowest value has no positive counterpart in 32 bits, so a writer that negates first
    // would fail here.
    EXPECT_TRUE(WriteProfileLongTo(file, "s", "out", INT32_MIN));
    EXPECT_EQ(*file.Find("s", "out"), "-2147483648");
}

TEST(KeyPhrase, OnlyFourWordsOf31PrintableCharacters) {
    struct Case {
        const char* phrase;
        bool valid;
    };
    // Many rejected phrases still have 31 characters, so that length alone cannot be what rejects
    // them: with the double blank it is 7 + 2 + 6 + 1 + 8 + 1 + 6 = 31.
    const Case cases[] = {
        {"distant copper lanterns glowing", true},
        {"a b c ddddddddddddddddddddddddd", true},
        {"ab cd ef ghijklmnopqrstuvwxyz12", true},
        {"a b c dddddddddddddddddddddddddd", false},  // 32 characters
        {"distant copper lanterns glowin", false},    // 30 characters
        {"distant  copper lanterns glowin", false},   // a double blank
        {"distant copper lanterns glowin ", false},   // a blank at the end
        {" distant copper lanterns glowin", false},   // a blank at the start
        {"distantcopper lanterns glowings", false},   // three words
        {"a b c d e fffffffffffffffffffff", false},   // six words
        {"distant copper lanterns\tglowing", false},  // a tab is no blank
        {"distant copper lanterns glow\xE9ng", false},
        {"distant-copper-lanterns-glowing", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsKeyPhrase(c.phrase), c.valid) << '"' << c.phrase << '"';
    }
}
