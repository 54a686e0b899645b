#include "settings/profile_long.h"

#include <limits>

#include "util/char_class.h"

int32_t ParseProfileLong(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsAsciiSpace(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulate the magnitude in 64 bits, stopping once it is past the 32-bit range.
    constexpr int64_t Limit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    while (i < text.size() && IsAsciiDigit(text[i])) {
        if (magnitude <= Limit) {
            magnitude = magnitude * 10 + (text[i] - '0');
        }
        ++i;
    }
    int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

std::string FormatProfileLong(int32_t value) {
    return std::to_string(value);
}

int32_t ReadProfileLongFrom(ProfileStore& store, const char* section, const char* key,
                            int32_t def) {
    std::string text =
        store.ReadText(section, key, FormatProfileLong(def).c_str(), ProfileLongTextSize);
    return ParseProfileLong(text);
}

bool WriteProfileLongTo(ProfileStore& store, const char* section, const char* key, int32_t value) {
    return store.WriteText(section, key, FormatProfileLong(value).c_str());
}
