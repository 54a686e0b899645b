// The scrambler's hexadecimal decoding on any text, keyed by any key: the decoded bytes
// stay within their bound, and scrambling them again gives hexadecimal text that decodes
// to the same bytes. Any short text survives scrambling and unscrambling unchanged.
//
// Input: the key up to the first zero byte, then the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/scrambler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t zero = input.find('\0');
    if (zero == std::string_view::npos || zero == 0) {
        return 0;
    }
    const std::string key(input.substr(0, zero));
    const std::string text(input.substr(zero + 1));

    std::string decoded = text;
    if (UnscrambleFromHex(decoded, key.c_str()) != ScrambleStatus::Ok ||
        decoded.size() > MaxUnscrambleBytes || decoded.find('\0') != std::string::npos) {
        std::abort();
    }
    if (decoded.size() <= MaxScrambleTextLength) {
        std::string again = decoded;
        if (ScrambleToHex(again, key.c_str()) != ScrambleStatus::Ok ||
            again.size() != 2 * decoded.size() ||
            UnscrambleFromHex(again, key.c_str()) != ScrambleStatus::Ok || again != decoded) {
            std::abort();
        }
    }

    std::string plain = text.substr(0, text.find('\0')).substr(0, MaxScrambleTextLength);
    std::string scrambled = plain;
    if (ScrambleToHex(scrambled, key.c_str()) != ScrambleStatus::Ok ||
        UnscrambleFromHex(scrambled, key.c_str()) != ScrambleStatus::Ok) {
        std::abort();
    }
    // A wrong key can give a zero byte; the right one gives the text back whole.
    if (scrambled != plain) {
        std::abort();
    }
    return 0;
}
