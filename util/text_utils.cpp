/*
 * Works on terminated texts through pointers that move forward, and on strings in place. The
 * readers keep no position of their own: the pointer functions return where they stopped, while
 * NextToken reports only the token.
 */
#include "util/text_utils.h"

#include <algorithm>
#include <cstdio>

char* CopyBounded(char* destination, const char* source, std::size_t size) {
    std::size_t i = 0;
    // i + 1 < size keeps one byte for the terminator: size 4 takes "abc" from "abcdef".
    for (; i + 1 < size && source[i] != '\0'; ++i) {
        destination[i] = source[i];
    }
    for (; i < size; ++i) {
        destination[i] = '\0';
    }
    return destination;
}

const char* ParseDigits(const char* position, int32_t& valueOut) {
    uint32_t value = 0;  // unsigned, so that a long run wraps without overflow
    while (IsAsciiDigit(*position)) {
        value = value * 10 + static_cast<uint32_t>(*position - '0');
        ++position;
    }
    valueOut = static_cast<int32_t>(value);
    return position;
}

bool NextToken(std::string_view source, std::string& tokenOut, std::size_t maxCount) {
    tokenOut.clear();
    std::size_t i = 0;
    while (i < source.size() && IsAsciiSpace(source[i])) {
        ++i;
    }
    auto isQuote = [](char c) { return c == '"' || c == '\''; };
    bool quoted = i < source.size() && isQuote(source[i]);
    if (quoted) {
        ++i;
    }
    // A missing closing quote lets the token run to the end of source. An empty pair of quotes
    // gives false, like no token at all.
    for (; i < source.size() && tokenOut.size() < maxCount; ++i) {
        char c = source[i];
        if (quoted ? isQuote(c) : (IsAsciiSpace(c) || c == ';')) {
            break;
        }
        tokenOut.push_back(c);
    }
    return !tokenOut.empty();
}

// Started inside a word, it skips the rest of that word. At the end of the text it returns the
// terminator's position.
const char* SkipToNextWord(const char* position) {
    while (*position != '\0' && IsAsciiSpace(*position)) {
        ++position;
    }
    while (*position != '\0' && !IsAsciiSpace(*position)) {
        ++position;
    }
    while (*position != '\0' && IsAsciiSpace(*position)) {
        ++position;
    }
    return position;
}

void StripQuotesAndSpaces(std::string& text) {
    std::erase_if(text, [](char c) { return c == '"' || IsAsciiSpace(c); });
}

void LowerCaseText(std::string& text) {
    std::transform(text.begin(), text.end(), text.begin(), FoldLower);
}

const char* NumberedName(const char* text, int32_t number) {
    static char result[32];
    // A long text is cut first at the number, which comes last.
    std::snprintf(result, sizeof(result), "%s%ld", text, static_cast<long>(number));
    return result;
}
