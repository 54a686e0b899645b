// The stored value scrambler: a small symmetric scrambler for values that should not
// stand readable in a file. Bytes are combined by exclusive or with a 256-byte key stream
// built from a key text through ScatterTable; a running sum of the plain bytes and an
// 8-bit checksum of the key let a reader tell a wrong key and a damaged body apart.
// A scrambled stream starts with a 40-byte header (magic "KVENC\n"); the two hex text
// operations are what the settings file uses for its stored key.
//
// The key stream is one process-wide buffer, rebuilt whenever another context is used:
// only one thread may scramble at a time.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

static_assert(std::endian::native == std::endian::little,
              "the scrambled stream header is stored little-endian, as laid out in memory");

// The 40 bytes of a scrambled stream's header, exactly as they stand in a file.
struct ScrambleHeader {
    char magic[7];         // "KVENC\n" and a zero byte
    uint8_t zero;          // 0
    uint32_t keyChecksum;  // KeyChecksum of the key, 0 to 255
    uint32_t runningSum;   // sum of the plain bytes scrambled so far, wrapping
    uint32_t keySlot;      // not significant: written as 0, ignored by readers
    uint32_t position;     // next key-stream byte, 0 to 255; a reader starts at 0
    uint8_t reserved[16];  // 0
};

static_assert(sizeof(ScrambleHeader) == 40);
static_assert(offsetof(ScrambleHeader, magic) == 0);
static_assert(offsetof(ScrambleHeader, zero) == 7);
static_assert(offsetof(ScrambleHeader, keyChecksum) == 8);
static_assert(offsetof(ScrambleHeader, runningSum) == 12);
static_assert(offsetof(ScrambleHeader, keySlot) == 16);
static_assert(offsetof(ScrambleHeader, position) == 20);
static_assert(offsetof(ScrambleHeader, reserved) == 24);

inline constexpr std::size_t ScrambleHeaderSize = sizeof(ScrambleHeader);
inline constexpr const char* ScrambleMagic = "KVENC\n";

// A scrambling context: the header fields as working state, and the key it refers to.
// The key is not copied: the caller keeps it alive while the context is in use.
struct ScrambleContext {
    ScrambleHeader header;
    const char* key;  // null when the context has no usable key
};

enum class ScrambleStatus {
    Ok,
    EmptyKey,     // no key, or an empty one: nothing was changed
    TextTooLong,  // ScrambleToHex of more than MaxScrambleTextLength characters
};

// ReadScrambleHeader's results, with the values a caller of the stream format expects.
enum class HeaderStatus : int {
    Ok = 40,            // the header's bytes were consumed
    NotScrambled = -1,  // shorter than a header, or the magic is not there
    WrongKey = -2,      // no key given, or its checksum differs from the header's
};

inline constexpr std::size_t MaxScrambleTextLength = 127;
inline constexpr std::size_t MaxUnscrambleBytes = 255;

// The sum of the key's bytes (unsigned) modulo 256. REQUIRES: key is a terminated text.
uint32_t KeyChecksum(const char* key);

// Starts a context on the key: header zeroed, magic set, checksum of the key, position 0,
// and the key stream marked for rebuilding. Returns EmptyKey (and leaves a context that
// scrambles nothing) when the key is null or empty.
ScrambleStatus ScrambleInit(ScrambleContext& context, const char* key);

// Scramble or unscramble length bytes in place, continuing the context's position and
// running sum. Return EmptyKey, with the bytes unchanged, when the context has no key.
ScrambleStatus ScrambleBytes(ScrambleContext& context, uint8_t* bytes, std::size_t length);
ScrambleStatus UnscrambleBytes(ScrambleContext& context, uint8_t* bytes, std::size_t length);

// Writes the context's 40 header bytes (key slot as 0) as one record; returns the number
// of records written, 1 or 0.
std::size_t WriteScrambleHeader(const ScrambleContext& context, std::FILE* file);

// Takes the header at the start of bytes into the context, keyed by key, ready to
// unscramble the body that follows from position 0. After WrongKey for a differing
// checksum the context holds the header but must not be used.
HeaderStatus ReadScrambleHeader(ScrambleContext& context, const char* key, const uint8_t* bytes,
                                std::size_t length);

// True when the context's running sum is 0 (after unscrambling a whole, sound body).
bool ScrambleSumIsZero(const ScrambleContext& context);

// Replaces text by the upper-case hexadecimal text of its scrambled bytes (twice as long).
// Each call starts at stream position 0, so equal texts give equal results. Returns
// TextTooLong for more than 127 characters and EmptyKey for no key; text is then unchanged.
ScrambleStatus ScrambleToHex(std::string& text, const char* key);

// Replaces hexadecimal text by the unscrambled bytes it stands for: pairs of digits, a
// lone last character dropped, a non-digit read as 0, at most 255 bytes (511 digits) used.
// The result ends at its first zero byte, as a terminated text would. Returns EmptyKey,
// with text unchanged, for no key.
ScrambleStatus UnscrambleFromHex(std::string& text, const char* key);

// The value of a hexadecimal digit of either case; any other character gives 0.
int HexDigitValue(char digit);
