/*
 * Searches by sliding a window of the needle's length over the haystack, rolling one character in
 * per step. Equal rolling values only suggest a match, since they ignore case and earlier
 * characters; EqualNoCase then decides.
 */
#include "util/text_search.h"

#include <cstdint>

#include "util/char_class.h"

namespace {

// Each character enters as value * 256 + its folded code, so the value (32 bits) depends
// only on the last four characters.
uint32_t Roll(uint32_t value, char c) {
    return (value << 8) + static_cast<uint8_t>(FoldLower(c));
}

// REQUIRES: b is at least as long as a.
bool EqualNoCase(std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldLower(a[i]) != FoldLower(b[i])) {
            return false;
        }
    }
    return true;
}

constexpr std::size_t RollingWindow = 4;

}  // namespace

std::optional<std::size_t> FindTextNoCase(std::string_view needle, std::string_view haystack) {
    const std::size_t n = needle.size();
    if (haystack.empty() || n > haystack.size()) {
        return std::nullopt;
    }
    // With fewer than four characters the rolling value would still hold characters from before
    // the window, so these needles are compared directly.
    if (n < RollingWindow) {
        for (std::size_t at = 0; at + n <= haystack.size(); ++at) {
            if (EqualNoCase(needle, haystack.substr(at, n))) {
                return at;
            }
        }
        return std::nullopt;
    }
    uint32_t needleValue = 0;
    uint32_t windowValue = 0;
    for (std::size_t i = 0; i < n; ++i) {
        needleValue = Roll(needleValue, needle[i]);
        windowValue = Roll(windowValue, haystack[i]);
    }
    for (std::size_t at = 0;; ++at) {
        if (windowValue == needleValue && EqualNoCase(needle, haystack.substr(at, n))) {
            return at;
        }
        if (at + n >= haystack.size()) {
            return std::nullopt;
        }
        // The shift drops the oldest of the four: after "abcd", an "e" leaves the value of "bcde".
        windowValue = Roll(windowValue, haystack[at + n]);
    }
}
