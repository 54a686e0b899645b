/*
 * Combines bytes with a repeating 256-byte stream by exclusive or, on raw buffers or on
 * hexadecimal text. A context first goes through ScrambleInit or ReadScrambleHeader; ScrambleBytes
 * and UnscrambleBytes then build the shared stream if it belongs to another context, and move the
 * context's position on. The stream is remembered by the context's address, not by its key, so a
 * successful start drops it. Scrambling adds plain bytes to the running sum and unscrambling takes
 * them off, which brings a whole body back to 0. The hex functions store no header, so they
 * compare neither checksum nor sum.
 */
#include "settings/scrambler.h"

#include <cstring>

#include "util/scatter_table.h"

namespace {

// The key stream and the context it was last built for (none at start, and after a
// context was started or read, so that the next use builds it anew).
uint8_t KeyStream[256];
const ScrambleContext* KeyStreamOwner = nullptr;

constexpr int ShiftCycle = 7;  // the shift runs 0 to 6, then starts again

uint8_t RotateLeft8(uint8_t b, int shift) {
    if (shift == 0) {
        return b;
    }
    return static_cast<uint8_t>((b << shift) | (b >> (8 - shift)));
}

// REQUIRES: context.key is a non-empty text.
void BuildKeyStream(const ScrambleContext& context) {
    // Only the address is kept. A later local context, as in the next ScrambleToHex call, may
    // stand at the same address with another key, and would get this stream if ScrambleInit did
    // not clear the owner.
    KeyStreamOwner = &context;
    int shift = 0;
    const char* p = context.key;
    for (std::size_t k = 0; k < sizeof(KeyStream) / 2; ++k) {
        // Each pass over the key rotates its characters one bit further: key "AB" gives the
        // indexes 0x41, 0x42, then 0x82, 0x84, then 0x05, 0x09.
        uint8_t index = RotateLeft8(static_cast<uint8_t>(*p), shift);
        uint32_t value = ScatterTable[index];
        KeyStream[2 * k] = static_cast<uint8_t>(value & 0xFF);
        KeyStream[2 * k + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
        ++p;
        // The end is tested after the step, so the first character is used untested; HasKey in the
        // callers keeps an empty key from being read past its zero byte.
        if (*p == '\0') {
            p = context.key;
            shift = (shift + 1) % ShiftCycle;
        }
    }
}

bool HasKey(const ScrambleContext& context) {
    return context.key != nullptr && context.key[0] != '\0';
}

void PrepareStream(const ScrambleContext& context) {
    if (KeyStreamOwner != &context) {
        BuildKeyStream(context);
    }
}

}  // namespace

uint32_t KeyChecksum(const char* key) {
    uint32_t sum = 0;
    for (const char* p = key; *p != '\0'; ++p) {
        sum += static_cast<uint8_t>(*p);
    }
    // For "zzz" the sum is 3 * 122 = 366, which gives 110.
    return sum % 256;
}

ScrambleStatus ScrambleInit(ScrambleContext& context, const char* key) {
    std::memset(&context.header, 0, sizeof(context.header));
    std::memcpy(context.header.magic, ScrambleMagic, std::strlen(ScrambleMagic) + 1);
    KeyStreamOwner = nullptr;
    if (key == nullptr || key[0] == '\0') {
        // The null makes HasKey false, so later calls return before they touch the stream.
        context.key = nullptr;
        return ScrambleStatus::EmptyKey;
    }
    context.key = key;
    context.header.keyChecksum = KeyChecksum(key);
    return ScrambleStatus::Ok;
}

ScrambleStatus ScrambleBytes(ScrambleContext& context, uint8_t* bytes, std::size_t length) {
    if (!HasKey(context)) {
        return ScrambleStatus::EmptyKey;
    }
    PrepareStream(context);
    ScrambleHeader& h = context.header;
    for (std::size_t i = 0; i < length; ++i) {
        // Added while the byte is still plain; UnscrambleBytes subtracts after its exclusive or
        // for the same reason.
        h.runningSum += bytes[i];
        bytes[i] ^= KeyStream[h.position % 256];
        // The position outlives the call, so a body may be handled in pieces: from 0, 200 bytes
        // and then 100 end at 44.
        h.position = (h.position + 1) % 256;
    }
    return ScrambleStatus::Ok;
}

ScrambleStatus UnscrambleBytes(ScrambleContext& context, uint8_t* bytes, std::size_t length) {
    if (!HasKey(context)) {
        return ScrambleStatus::EmptyKey;
    }
    PrepareStream(context);
    ScrambleHeader& h = context.header;
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] ^= KeyStream[h.position % 256];
        h.runningSum -= bytes[i];
        h.position = (h.position + 1) % 256;
    }
    return ScrambleStatus::Ok;
}

std::size_t WriteScrambleHeader(const ScrambleContext& context, std::FILE* file) {
    // The copy holds the sum reached so far, so a header for a whole body has to be written after
    // the last ScrambleBytes call.
    ScrambleHeader out = context.header;
    out.keySlot = 0;
    return std::fwrite(&out, sizeof(out), 1, file);
}

HeaderStatus ReadScrambleHeader(ScrambleContext& context, const char* key, const uint8_t* bytes,
                                std::size_t length) {
    if (length < ScrambleHeaderSize) {
        return HeaderStatus::NotScrambled;
    }
    std::size_t magicSize = std::strlen(ScrambleMagic) + 1;
    if (std::memcmp(bytes, ScrambleMagic, magicSize) != 0) {
        return HeaderStatus::NotScrambled;
    }
    if (key == nullptr || key[0] == '\0') {
        return HeaderStatus::WrongKey;
    }
    std::memcpy(&context.header, bytes, ScrambleHeaderSize);
    context.key = key;
    context.header.position = 0;
    if (KeyChecksum(key) != context.header.keyChecksum) {
        return HeaderStatus::WrongKey;
    }
    KeyStreamOwner = nullptr;
    return HeaderStatus::Ok;
}

bool ScrambleSumIsZero(const ScrambleContext& context) {
    return context.header.runningSum == 0;
}

ScrambleStatus ScrambleToHex(std::string& text, const char* key) {
    if (text.size() > MaxScrambleTextLength) {
        return ScrambleStatus::TextTooLong;
    }
    ScrambleContext context;
    std::string bytes = text;
    if (ScrambleInit(context, key) != ScrambleStatus::Ok) {
        return ScrambleStatus::EmptyKey;
    }
    ScrambleBytes(context, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(2 * bytes.size());
    for (char c : bytes) {
        // Where char is signed, a byte such as 0xA5 would otherwise give a negative index for its
        // first digit.
        uint8_t b = static_cast<uint8_t>(c);
        hex.push_back(Digits[b >> 4]);
        hex.push_back(Digits[b & 0x0F]);
    }
    text = std::move(hex);
    return ScrambleStatus::Ok;
}

ScrambleStatus UnscrambleFromHex(std::string& text, const char* key) {
    ScrambleContext context;
    if (ScrambleInit(context, key) != ScrambleStatus::Ok) {
        return ScrambleStatus::EmptyKey;
    }
    std::string bytes;
    // "4A7" yields the one byte 0x4A, since at i = 2 no partner is left.
    for (std::size_t i = 0; i + 1 < text.size() && bytes.size() < MaxUnscrambleBytes; i += 2) {
        int value = 16 * HexDigitValue(text[i]) + HexDigitValue(text[i + 1]);
        bytes.push_back(static_cast<char>(value & 0xFF));
    }
    UnscrambleBytes(context, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size());
    std::size_t end = bytes.find('\0');
    if (end != std::string::npos) {
        bytes.resize(end);
    }
    text = std::move(bytes);
    return ScrambleStatus::Ok;
}

int HexDigitValue(char digit) {
    if (digit >= 'a' && digit <= 'z') {
        digit = static_cast<char>(digit - 'a' + 'A');
    }
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return 0;
}
