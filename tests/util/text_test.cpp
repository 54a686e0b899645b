// The text helpers, the case-blind search and the line reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "util/read_line.h"
#include "util/text_search.h"
#include "util/text_utils.h"

TEST(CopyBounded, CutsAndFillsTheWholeDestination) {
    std::string longText(300, 'x');
    char field[256];
    // Filled with a visible character, so that a missing terminator or an untouched rest would
    // show.
    std::memset(field, 'z', sizeof(field));
    EXPECT_EQ(CopyBounded(field, longText.c_str(), sizeof(field)), field);
    EXPECT_EQ(std::string(field), std::string(255, 'x'));

    char small[8];
    std::memset(small, 'z', sizeof(small));
    CopyBounded(small, "ab", sizeof(small));
    EXPECT_STREQ(small, "ab");
    // The rest is filled with zeros up to the size, not just ended by one.
    for (std::size_t i = 2; i < sizeof(small); ++i) {
        EXPECT_EQ(small[i], '\0') << i;
    }

    char one[1] = {'z'};
    // A size of 1 has room for the terminator alone.
    CopyBounded(one, "abc", 1);
    EXPECT_EQ(one[0], '\0');
}

TEST(ParseDigits, ReadsARunOfDigitsOnly) {
    struct Case {
        const char* text;
        int32_t value;
        std::size_t stop;
    };
    // No blank or sign is skipped: such text gives 0 and stops at once. 4294967297 is 2 to the
    // power of 32 plus 1, so 1 is left, though all ten digits are passed over.
    const Case cases[] = {
        {"123 x", 123, 3}, {"-5", 0, 0},     {"", 0, 0},
        {" 7", 0, 0},      {"0042z", 42, 4}, {"4294967297", 1, 10},  // wraps at 32 bits
    };
    for (const Case& c : cases) {
        // Starts at -1, so a 0 in the table must have been written by the call.
        int32_t value = -1;
        const char* stop = ParseDigits(c.text, value);
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(static_cast<std::size_t>(stop - c.text), c.stop) << c.text;
    }
}

TEST(NextToken, QuotedAndPlainTokens) {
    struct Case {
        const char* source;
        std::size_t max;
        const char* token;
        bool found;
    };
    // Blanks before a token are skipped, but a separator is not: ";rest" gives an empty token and
    // false. A quoted token may hold blanks, and an empty pair of quotes counts as none found.
    // With a maximum of 3, "abcdef" is cut to "abc".
    const Case cases[] = {
        {"  alpha beta", 80, "alpha", true},
        {"alpha;beta", 80, "alpha", true},
        {"\"two words\" rest", 80, "two words", true},
        {"'mixed\" quotes", 80, "mixed", true},  // either quote ends a quoted token
        {"abcdef", 3, "abc", true},
        {"   ", 80, "", false},
        {";rest", 80, "", false},
        {"\"\"", 80, "", false},
    };
    for (const Case& c : cases) {
        // Old text must be gone even when no token is found.
        std::string token = "stale";
        EXPECT_EQ(NextToken(c.source, token, c.max), c.found) << c.source;
        EXPECT_EQ(token, c.token) << c.source;
    }
}

TEST(SkipToNextWord, StopsAtTheSecondWord) {
    const char* text = "  first \t second third";
    EXPECT_STREQ(SkipToNextWord(text), "second third");
    // Without a second word the result is an empty text, not null, so a caller can go on reading
    // from it.
    EXPECT_STREQ(SkipToNextWord("last"), "");
    EXPECT_STREQ(SkipToNextWord(""), "");
}

TEST(TextCleanUps, StripAndLowerCase) {
    std::string text = " \"a b\"\tc\r\n\"";
    StripQuotesAndSpaces(text);
    EXPECT_EQ(text, "abc");

    std::string mixed = "MiXeD 123 \xC4";
    LowerCaseText(mixed);
    EXPECT_EQ(mixed, "mixed 123 \xC4");  // bytes past ASCII are not letters
}

TEST(NumberedName, FormatsAndCutsAt31) {
    EXPECT_STREQ(NumberedName("slot", 15), "slot15");
    EXPECT_STREQ(NumberedName("n", -3), "n-3");
    std::string longText(40, 'a');
    // The cut applies to the finished text, so a long name loses its number altogether.
    EXPECT_EQ(std::string(NumberedName(longText.c_str(), 7)), std::string(31, 'a'));
}

TEST(FindTextNoCase, FindsTheFirstOccurrence) {
    struct Case {
        const char* needle;
        const char* haystack;
        std::optional<std::size_t> at;
    };
    // An empty needle is found at 0, but only if there is some text to search. In "xxbcdeabcde"
    // the window at 1 holds "xbcde", which differs from "abcde" only in its first letter; the
    // search must go on to 6.
    const Case cases[] = {
        {"NEWS", "comp.os.news.misc", 8},
        {"abc", "ab", std::nullopt},
        {"", "x", 0},
        {"", "", std::nullopt},
        {"a", "", std::nullopt},
        {"b", "ABC", 1},
        {"misc", "comp.os.news.misc", 13},  // the very last window
        {"comp", "COMP", 0},                // needle as long as the haystack
        {"abcde", "xxbcdeabcde", 6},        // last four agree before the whole does
        {"news!", "news?news!", 5},         // other bytes compare exactly
        {"NEWSX", "comp.os.news", std::nullopt},
        {"\xC4\xC4\xC4\xC4", "a\xE4\xE4\xE4\xE4", std::nullopt},  // no folding past ASCII
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindTextNoCase(c.needle, c.haystack), c.at) << c.needle << " in " << c.haystack;
    }
}

TEST(ReadLineTrimmed, DropsTheLineEndOfWholeLinesOnly) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("first\nsecond line\nlast", file);
    std::rewind(file);
    // Room for seven characters and the terminator. "second line" therefore takes two reads,
    // "second " and "line", and only the second of them reaches the line end and drops it.
    char buffer[8];
    ASSERT_NE(ReadLineTrimmed(buffer, sizeof(buffer), file), nullptr);
    EXPECT_STREQ(buffer, "first");
    ASSERT_NE(ReadLineTrimmed(buffer, sizeof(buffer), file), nullptr);
    EXPECT_STREQ(buffer, "second ");  // cut at size - 1, nothing taken off
    ASSERT_NE(ReadLineTrimmed(buffer, sizeof(buffer), file), nullptr);
    EXPECT_STREQ(buffer, "line");
    ASSERT_NE(ReadLineTrimmed(buffer, sizeof(buffer), file), nullptr);
    EXPECT_STREQ(buffer, "last");  // the last line keeps its last character
    EXPECT_EQ(ReadLineTrimmed(buffer, sizeof(buffer), file), nullptr);
    std::fclose(file);
}
