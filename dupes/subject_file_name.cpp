/*
 * Scans a subject outwards from its first full stop, left and then right, for as long as a
 * 256-entry table, filled at compile time, accepts the byte.
 */
#include "dupes/subject_file_name.h"

#include <array>

#include "protocol/records.h"

namespace {

constexpr std::array<bool, 256> BuildNameChars() {
    std::array<bool, 256> table{};
    for (int c = 'A'; c <= 'Z'; ++c) {
        table[c] = true;
    }
    for (int c = 'a'; c <= 'z'; ++c) {
        table[c] = true;
    }
    for (int c = '0'; c <= '9'; ++c) {
        table[c] = true;
    }
    for (unsigned char c : std::string_view(".~`!@#$%^&")) {
        table[c] = true;
    }
    return table;
}

constexpr std::array<bool, 256> NameChars = BuildNameChars();

}  // namespace

bool IsFileNameChar(unsigned char c) {
    return NameChars[c];
}

std::string FileNameFromSubject(std::string_view subject) {
    const std::size_t stop = subject.find('.');
    if (stop == std::string_view::npos) {
        return {};
    }
    // In "re: file.r01 (1/5)" stop is 8, start moves back to 4 and end reaches 12, which gives
    // "file.r01".
    std::size_t start = stop;
    while (start > 0 && IsFileNameChar(static_cast<unsigned char>(subject[start - 1]))) {
        --start;
    }
    std::size_t end = stop + 1;
    while (end < subject.size() && IsFileNameChar(static_cast<unsigned char>(subject[end]))) {
        ++end;
    }
    // A run of 255 bytes still passes; 256 gives an empty string.
    if (end - start > TextFieldSize - 1) {
        return {};
    }
    return std::string(subject.substr(start, end - start));
}
