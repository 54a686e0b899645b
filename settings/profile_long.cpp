/*
 * Carries numbers through a ProfileStore as text, so a default and a stored value take the same
 * conversion.
 */
#include "settings/profile_long.h"

#include "util/signed_decimal.h"

int32_t ParseProfileLong(std::string_view text) {
    return ParseSignedDecimal(text);
}

std::string FormatProfileLong(int32_t value) {
    return std::to_string(value);
}

// When the key is missing, a def of -5 goes in as "-5" and is parsed back to -5.
int32_t ReadProfileLongFrom(ProfileStore& store, const char* section, const char* key,
                            int32_t def) {
    std::string text =
        store.ReadText(section, key, FormatProfileLong(def).c_str(), ProfileLongTextSize);
    return ParseProfileLong(text);
}

bool WriteProfileLongTo(ProfileStore& store, const char* section, const char* key, int32_t value) {
    return store.WriteText(section, key, FormatProfileLong(value).c_str());
}
