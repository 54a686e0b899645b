// Character classes of plain ASCII, the same on every platform and in every locale:
// bytes from 128 to 255 are in no class, and case folding changes only A-Z and a-z.
#pragma once

inline bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool IsAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
// Blank, tab, line feed, vertical tab, form feed and carriage return.
inline bool IsAsciiSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
inline char FoldLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
