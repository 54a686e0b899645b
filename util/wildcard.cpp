/*
 * Walks name once with a single position in pattern and never goes back. A star is left only at a
 * dot or at the end of name: "*.txt" takes "a" of "a.txt", then matches ".txt" one by one.
 */
#include "util/wildcard.h"

#include "util/char_class.h"

bool MatchWildcard(std::string_view name, std::string_view pattern) {
    if (pattern.starts_with("*.*")) {
        return true;
    }
    std::size_t p = 0;
    auto skipStars = [&] {
        while (p < pattern.size() && pattern[p] == '*') {
            ++p;
        }
    };
    for (char c : name) {
        if (c == '.') {
            skipStars();
            if (p < pattern.size() && pattern[p] == '?') {
                return false;
            }
        }
        if (p < pattern.size() && (FoldLower(c) == FoldLower(pattern[p]) || pattern[p] == '?')) {
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // the star takes this character
        } else {
            return false;
        }
    }
    // Stars left over match nothing, so "a*" accepts "a".
    skipStars();
    return p == pattern.size();
}
