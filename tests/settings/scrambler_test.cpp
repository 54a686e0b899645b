// The stored value scrambler: key stream, byte scrambling, header and hex texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "settings/scrambler.h"
#include "util/scatter_table.h"

namespace {

constexpr const char* Phrase = "distant copper lanterns glowing";

// The key-stream bytes a context yields: scrambling zero bytes gives them back.
std::vector<uint8_t> StreamBytes(const char* key, std::size_t count) {
    // A new context starts at position 0, so the bytes returned are the beginning of the key's
    // stream.
    ScrambleContext context;
    EXPECT_EQ(ScrambleInit(context, key), ScrambleStatus::Ok);
    std::vector<uint8_t> bytes(count, 0);
    ScrambleBytes(context, bytes.data(), bytes.size());
    return bytes;
}

uint16_t StreamValue(const std::vector<uint8_t>& stream, std::size_t k) {
    // The low byte comes first: value k lies in bytes 2k and 2k + 1, so a value of 0x8FBE is
    // stored as BE 8F.
    return static_cast<uint16_t>(stream[2 * k] | (stream[2 * k + 1] << 8));
}

}  // namespace

TEST(KeyChecksum, SumOfBytesModulo256) {
    EXPECT_EQ(KeyChecksum(""), 0u);
    EXPECT_EQ(KeyChecksum("A"), 65u);
    // The sum is 510, which leaves 254.
    EXPECT_EQ(KeyChecksum("\xFF\xFF"), (255u + 255u) % 256u);  // bytes count unsigned
}

// The FNV-1a fold of the bytes, to pin a whole stream by one number.
uint64_t Fold(const std::vector<uint8_t>& bytes) {
    uint64_t fold = 14695981039346656037ull;
    for (uint8_t b : bytes) {
        // The product wraps modulo 2^64, as the hash intends. Each byte changes the state for all
        // later ones, so a swapped pair of bytes shows as well as a wrong one.
        fold = (fold ^ b) * 1099511628211ull;
    }
    return fold;
}

TEST(KeyStream, ShiftCyclesThroughSevenValuesPerPassOverTheKey) {
    // A key of three bytes, one above 127 (it rotates as unsigned): value k uses key byte
    // k % 3 rotated left by (k / 3) % 7, and the low 16 bits of that ScatterTable entry.
    const char key[] = "k\x81z";
    struct Case {
        std::size_t value;
        uint8_t index;  // the rotated key byte
        uint16_t expected;
    };
    // Value 3 uses key byte 0 again, now with shift 1: 0x6B becomes 0xD6. Value 4 takes 0x81 to
    // 0x03, the top bit coming back in at the bottom. Value 21 has 21 / 3 = 7, and 7 % 7 = 0, so
    // the cycle starts over.
    const Case cases[] = {
        {0, 0x6B, 0x8FBE},  {1, 0x81, 0x4360},  {2, 0x7A, 0xEC7B},   // shift 0
        {3, 0xD6, 0x1A1F},  {4, 0x03, 0xFB4F},  {5, 0xF4, 0x7F83},   // shift 1
        {6, 0xAD, 0x302B},  {7, 0x06, 0xCDDF},  {8, 0xE9, 0x1E3C},   // shift 2
        {18, 0xDA, 0x7FB2}, {19, 0x60, 0xB91B}, {20, 0x9E, 0xB7CF},  // shift 6
        {21, 0x6B, 0x8FBE}, {22, 0x81, 0x4360}, {23, 0x7A, 0xEC7B},  // shift 0 again
    };
    std::vector<uint8_t> stream = StreamBytes(key, 256);
    for (const Case& c : cases) {
        EXPECT_EQ(StreamValue(stream, c.value), c.expected) << "value " << c.value;
        // The table entry is checked apart from the stream, so a failure tells whether the table
        // or the choice of index is wrong.
        EXPECT_EQ(ScatterTable[c.index] & 0xFFFF, c.expected) << "entry " << int{c.index};
    }
    // All 128 values, pinned as a whole for this key and for the phrase.
    EXPECT_EQ(Fold(stream), 17177181990267874931ull);
    EXPECT_EQ(Fold(StreamBytes(Phrase, 256)), 426885809413257383ull);
}

TEST(ScrambleBytes, PositionWrapsAfter256) {
    // All 300 bytes come from one call, so the wrap happens inside it: bytes 256 to 299 must
    // repeat bytes 0 to 43.
    std::vector<uint8_t> stream = StreamBytes(Phrase, 300);
    for (std::size_t i = 256; i < 300; ++i) {
        EXPECT_EQ(stream[i], stream[i - 256]) << i;
    }
}

TEST(ScrambleBytes, SeveralCallsEqualOneAndContextsInTurnKeepTheirOwnStreams) {
    std::vector<uint8_t> plain(600);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    std::vector<uint8_t> whole = plain;
    ScrambleContext one;
    ScrambleInit(one, Phrase);
    ScrambleBytes(one, whole.data(), whole.size());

    // Two contexts on different keys, used in turn in pieces.
    std::vector<uint8_t> pieces = plain;
    std::vector<uint8_t> other = plain;
    ScrambleContext a;
    ScrambleContext b;
    ScrambleInit(a, Phrase);
    ScrambleInit(b, "another key");
    // 600 bytes pass the wrap at 256 twice, and since 77 does not divide 256, pieces lie across
    // it. The last piece has 61 bytes. Taking the contexts in turn would expose any stream or
    // position they shared.
    for (std::size_t at = 0; at < plain.size(); at += 77) {
        std::size_t n = std::min<std::size_t>(77, plain.size() - at);
        ScrambleBytes(a, pieces.data() + at, n);
        ScrambleBytes(b, other.data() + at, n);
    }
    EXPECT_EQ(pieces, whole);
    // The running sum must also come out the same, because it goes into the header.
    EXPECT_EQ(a.header.runningSum, one.header.runningSum);
    // Shows that the second context really used another stream; otherwise the check on sharing
    // would prove little.
    EXPECT_NE(other, whole);

    ScrambleContext back;
    // Undoing needs a context at the start of the stream, and the first one has already moved on
    // by 600 bytes.
    ScrambleInit(back, Phrase);
    UnscrambleBytes(back, pieces.data(), pieces.size());
    EXPECT_EQ(pieces, plain);
}

TEST(ScrambleBytes, EmptyKeyIsRefusedAndChangesNothing) {
    for (const char* key : {static_cast<const char*>(nullptr), ""}) {
        ScrambleContext context;
        EXPECT_EQ(ScrambleInit(context, key), ScrambleStatus::EmptyKey);
        // The header's magic is filled in even though the key was refused.
        EXPECT_STREQ(context.header.magic, ScrambleMagic);
        uint8_t bytes[4] = {1, 2, 3, 4};
        EXPECT_EQ(ScrambleBytes(context, bytes, 4), ScrambleStatus::EmptyKey);
        EXPECT_EQ(UnscrambleBytes(context, bytes, 4), ScrambleStatus::EmptyKey);
        EXPECT_EQ(bytes[0], 1);
        EXPECT_EQ(bytes[3], 4);
        std::string text = "plain";
        EXPECT_EQ(ScrambleToHex(text, key), ScrambleStatus::EmptyKey);
        EXPECT_EQ(text, "plain");
        // This is well-formed hex text, so only the key can be the reason for the refusal.
        text = "0A0B";
        EXPECT_EQ(UnscrambleFromHex(text, key), ScrambleStatus::EmptyKey);
        EXPECT_EQ(text, "0A0B");
    }
}

TEST(ScrambleHeader, WrittenThenReadVerifiesKeyAndBody) {
    const std::string body = "a body of plain bytes that the header vouches for";
    ScrambleContext writer;
    ScrambleInit(writer, Phrase);
    std::string scrambled = body;
    ScrambleBytes(writer, reinterpret_cast<uint8_t*>(scrambled.data()), scrambled.size());

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // The header is written after the body was scrambled, because it carries the running sum that
    // the body produced. The result is a count of headers written, not of bytes.
    EXPECT_EQ(WriteScrambleHeader(writer, file), 1u);
    std::fwrite(scrambled.data(), 1, scrambled.size(), file);
    std::rewind(file);
    std::vector<uint8_t> stream(ScrambleHeaderSize + scrambled.size());
    ASSERT_EQ(std::fread(stream.data(), 1, stream.size(), file), stream.size());
    std::fclose(file);

    // The magic takes 8 bytes with its zero padding, hence memcmp with a length and not a string
    // comparison. The key's checksum follows at offset 8.
    EXPECT_EQ(std::memcmp(stream.data(), "KVENC\n\0\0", 8), 0);
    uint32_t checksum;
    std::memcpy(&checksum, stream.data() + 8, 4);
    EXPECT_EQ(checksum, KeyChecksum(Phrase));
    for (std::size_t i = 24; i < 40; ++i) {
        EXPECT_EQ(stream[i], 0) << i;
    }

    ScrambleContext reader;
    ASSERT_EQ(ReadScrambleHeader(reader, Phrase, stream.data(), stream.size()), HeaderStatus::Ok);
    std::string plain(stream.begin() + ScrambleHeaderSize, stream.end());
    UnscrambleBytes(reader, reinterpret_cast<uint8_t*>(plain.data()), plain.size());
    EXPECT_EQ(plain, body);
    // Unscrambling works against the sum loaded from the header, and an undamaged body brings it
    // to zero.
    EXPECT_TRUE(ScrambleSumIsZero(reader));

    // A damaged body fails the sum.
    stream[ScrambleHeaderSize + 3] ^= 0x10;
    ScrambleContext damaged;
    ASSERT_EQ(ReadScrambleHeader(damaged, Phrase, stream.data(), stream.size()), HeaderStatus::Ok);
    UnscrambleBytes(damaged, stream.data() + ScrambleHeaderSize, scrambled.size());
    EXPECT_FALSE(ScrambleSumIsZero(damaged));
}

TEST(ScrambleHeader, RejectsShortForeignAndWronglyKeyedInput) {
    ScrambleContext writer;
    ScrambleInit(writer, "abc");
    std::vector<uint8_t> good(ScrambleHeaderSize);
    // The header is copied straight from the context's memory, which has the same layout as the
    // stored form.
    std::memcpy(good.data(), &writer.header, ScrambleHeaderSize);

    ScrambleContext reader;
    // One byte short of the 40 a header needs.
    EXPECT_EQ(ReadScrambleHeader(reader, "abc", good.data(), 39), HeaderStatus::NotScrambled);
    std::vector<uint8_t> foreign = good;
    foreign[0] = 'X';
    EXPECT_EQ(ReadScrambleHeader(reader, "abc", foreign.data(), 40), HeaderStatus::NotScrambled);
    std::vector<uint8_t> unterminated = good;
    // Index 6 is the zero right after the six characters of the magic, so this header begins
    // correctly but its magic does not end there.
    unterminated[6] = 'x';
    EXPECT_EQ(ReadScrambleHeader(reader, "abc", unterminated.data(), 40),
              HeaderStatus::NotScrambled);
    EXPECT_EQ(ReadScrambleHeader(reader, nullptr, good.data(), 40), HeaderStatus::WrongKey);
    EXPECT_EQ(ReadScrambleHeader(reader, "", good.data(), 40), HeaderStatus::WrongKey);
    // Only the checksum guards the key: "abc" sums to 294, which leaves 38, and "abd" leaves 39.
    // Keys with equal sums, such as reordered letters, pass.
    EXPECT_EQ(ReadScrambleHeader(reader, "abd", good.data(), 40), HeaderStatus::WrongKey);
    EXPECT_EQ(ReadScrambleHeader(reader, "bac", good.data(), 40), HeaderStatus::Ok);  // same sum
    // Ok has the header's size as its numeric value, so changing the enum would break code that
    // uses it as an offset.
    EXPECT_EQ(static_cast<int>(ReadScrambleHeader(reader, "abc", good.data(), 40)), 40);
    EXPECT_EQ(reader.header.position, 0u);
}

TEST(ScrambleHeader, AReadContextUsesTheNewKeysStream) {
    // Two keys with the same checksum: the header check passes either way, so only the
    // key stream tells them apart.
    const std::string body = "body written under the second key";
    ScrambleContext writer;
    ScrambleInit(writer, "bac");
    std::string scrambled = body;
    ScrambleBytes(writer, reinterpret_cast<uint8_t*>(scrambled.data()), scrambled.size());
    std::vector<uint8_t> header(ScrambleHeaderSize);
    // Copied after the body was scrambled, so that the sum in it belongs to this body.
    std::memcpy(header.data(), &writer.header, ScrambleHeaderSize);

    ScrambleContext reader;
    ScrambleInit(reader, "abc");
    uint8_t warmUp[8] = {};
    // Besides building the stream, this moves the position and the sum. Reading the header has to
    // replace all of that, or the body below would come out wrong.
    ScrambleBytes(reader, warmUp, sizeof(warmUp));  // the stream is now built for "abc"
    ASSERT_EQ(ReadScrambleHeader(reader, "bac", header.data(), header.size()), HeaderStatus::Ok);
    UnscrambleBytes(reader, reinterpret_cast<uint8_t*>(scrambled.data()), scrambled.size());
    EXPECT_EQ(scrambled, body);
    EXPECT_TRUE(ScrambleSumIsZero(reader));
}

TEST(HexText, RoundTripsEveryLengthUpTo127) {
    for (std::size_t n = 0; n <= MaxScrambleTextLength; ++n) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) {
            // The result stays within 1 to 255: with n = 5 and i = 10 it is 1 + 375 % 255 = 121.
            // Zero is left out because a decoded zero byte ends the text.
            text.push_back(static_cast<char>(1 + (i * 37 + n) % 255));  // any byte but zero
        }
        std::string stored = text;
        ASSERT_EQ(ScrambleToHex(stored, Phrase), ScrambleStatus::Ok);
        ASSERT_EQ(stored.size(), 2 * n);
        EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        std::string again = text;
        ScrambleToHex(again, Phrase);
        EXPECT_EQ(again, stored);  // each call starts at position 0
        ASSERT_EQ(UnscrambleFromHex(stored, Phrase), ScrambleStatus::Ok);
        EXPECT_EQ(stored, text) << n;
    }
}

TEST(HexText, KnownAnswers) {
    struct Case {
        const char* plain;
        const char* key;
        const char* hex;
    };
    // A round trip would still pass if both directions changed together; fixed answers hold the
    // stored form itself. In the last case the first stream value is 0x8FBE, low byte first, so
    // 'A' gives 0x41 ^ 0xBE = 0xFF and then 0x41 ^ 0x8F = 0xCE. Its 20 bytes use ten values and so
    // reach shift 3.
    const Case cases[] = {
        {"secret", Phrase, "D5E78B463F82"},
        {"secret", "abc", "B41BB615F216"},
        {"AAAAAAAAAAAAAAAAAAAA", "k\x81z", "FFCE21023AAD5E5B0EBAC23E6A719E8C7D5F39B3"},
    };
    for (const Case& c : cases) {
        std::string text = c.plain;
        ASSERT_EQ(ScrambleToHex(text, c.key), ScrambleStatus::Ok);
        EXPECT_EQ(text, c.hex) << c.plain << " under " << c.key;
        ASSERT_EQ(UnscrambleFromHex(text, c.key), ScrambleStatus::Ok);
        EXPECT_EQ(text, c.plain);
    }
}

TEST(HexText, TooLongTextIsRefused) {
    // One character past the limit: the text is refused whole and left as it was, not shortened.
    std::string text(MaxScrambleTextLength + 1, 'x');
    EXPECT_EQ(ScrambleToHex(text, Phrase), ScrambleStatus::TextTooLong);
    EXPECT_EQ(text, std::string(MaxScrambleTextLength + 1, 'x'));
}

TEST(HexText, LenientDecoding) {
    std::string upper = "secret";
    ScrambleToHex(upper, Phrase);
    std::string lower = upper;
    for (char& c : lower) {
        // The cast to unsigned char keeps the argument in the range std::tolower accepts.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    UnscrambleFromHex(lower, Phrase);
    EXPECT_EQ(lower, "secret");

    std::string odd = upper + "7";  // a lone last character is dropped
    UnscrambleFromHex(odd, Phrase);
    EXPECT_EQ(odd, "secret");

    // A non-digit reads as 0: "G1" decodes as the byte 0x01.
    std::string bad = "G1";
    std::string expected = "01";
    UnscrambleFromHex(bad, Phrase);
    UnscrambleFromHex(expected, Phrase);
    // The decoded byte is still unscrambled with the key, so the two results are compared with
    // each other and not with 0x01.
    EXPECT_EQ(bad, expected);

    std::string empty;
    EXPECT_EQ(ScrambleToHex(empty, Phrase), ScrambleStatus::Ok);
    EXPECT_EQ(empty, "");
    EXPECT_EQ(UnscrambleFromHex(empty, Phrase), ScrambleStatus::Ok);
    EXPECT_EQ(empty, "");

    // At most 255 bytes are decoded, and a zero byte ends the text.
    std::string zeros(1000, '0');
    UnscrambleFromHex(zeros, Phrase);
    // 1000 digits stand for 500 bytes, above the limit. The size may also be smaller than the
    // limit, since a zero among the unscrambled bytes ends the text early.
    EXPECT_LE(zeros.size(), MaxUnscrambleBytes);
    EXPECT_EQ(zeros.find('\0'), std::string::npos);
}

TEST(HexDigitValue, BothCasesAndNonDigits) {
    const std::string digits = "0123456789ABCDEF";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        EXPECT_EQ(HexDigitValue(digits[i]), static_cast<int>(i));
        EXPECT_EQ(HexDigitValue(static_cast<char>(std::tolower(digits[i]))), static_cast<int>(i));
    }
    // A non-digit gives the same 0 as the digit '0', so a caller cannot tell them apart by the
    // result. '\xC1' is negative where char is signed, which would matter to a table lookup.
    for (char c : {'g', 'G', ' ', '\0', '\xC1', '-'}) {
        EXPECT_EQ(HexDigitValue(c), 0) << static_cast<int>(c);
    }
}
