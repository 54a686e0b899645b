/*
 * Checks how raw messages become records and how text fields are read and written. A message is
 * accepted only at exactly the size of its record; any other size gives a status and leaves the
 * output untouched. DecodeInto brings the three decoders into one common form, so that a single
 * table drives the size checks for all of them. The later tests pin the byte offsets of the
 * request and the rule that a text ends at its first zero or at the end of its field.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "protocol/record_decode.h"

namespace {

// Decodes a message of size bytes into a record whose first byte holds a mark, and tells
// whether the mark is still there afterwards.
template <typename Record>
std::function<DecodeStatus(std::size_t, bool&)> DecodeInto(DecodeStatus (*decode)(const void*,
                                                                                  std::size_t,
                                                                                  Record&)) {
    // The lambda hides the record type, so decoders with different signatures fit into one array.
    return [decode](std::size_t size, bool& untouched) {
        // The filler 0x41 differs from the mark 0x7E, so an accepted message must overwrite the
        // mark. For size 0 data() may be null, so a decoder has to judge the size before it reads.
        std::vector<unsigned char> bytes(size, 0x41);
        Record out{};
        reinterpret_cast<unsigned char*>(&out)[0] = 0x7E;
        const DecodeStatus status = decode(bytes.data(), bytes.size(), out);
        untouched = reinterpret_cast<unsigned char*>(&out)[0] == 0x7E;
        return status;
    };
}

TEST(RecordDecode, AcceptsOnlyMessagesOfExactlyTheRecordSize) {
    struct Record {
        const char* name;
        std::size_t size;
        std::function<DecodeStatus(std::size_t, bool&)> decode;
    };
    // The sizes are written as numbers, not as sizeof, because they are the wire format: a member
    // added to a struct must fail here.
    const Record records[] = {
        {"DupeRequest", 844, DecodeInto<DupeRequest>(DecodeDupeRequest)},
        {"HelloRecord", 272, DecodeInto<HelloRecord>(DecodeHelloRecord)},
        {"LogLineRecord", 256, DecodeInto<LogLineRecord>(DecodeLogLineRecord)},
    };
    for (const Record& record : records) {
        struct Case {
            std::size_t size;
            DecodeStatus expected;
        };
        // The cases close in on the limit from both sides. For DupeRequest 843 is too short, 844
        // fits and 845 is too long.
        const Case cases[] = {{0, DecodeStatus::TooShort},
                              {1, DecodeStatus::TooShort},
                              {record.size - 1, DecodeStatus::TooShort},
                              {record.size, DecodeStatus::Ok},
                              {record.size + 1, DecodeStatus::TooLong},
                              {4096, DecodeStatus::TooLong}};
        for (const Case& c : cases) {
            bool untouched = false;
            EXPECT_EQ(record.decode(c.size, untouched), c.expected)
                << record.name << " of " << c.size << " bytes";
            if (c.expected != DecodeStatus::Ok) {
                EXPECT_TRUE(untouched) << record.name << " of " << c.size
                                       << " bytes: a refused message must leave the record alone";
            } else {
                EXPECT_FALSE(untouched) << record.name << ": the message was not copied in";
            }
        }
    }
}

TEST(RecordDecode, FieldsLandAtTheirWireOffsets) {
    // Bytes that are not set stay zero, and so they also end the three texts copied in without a
    // terminator.
    unsigned char bytes[844] = {};
    std::memcpy(bytes + 0, "name", 4);
    std::memcpy(bytes + 256, "poster", 6);
    std::memcpy(bytes + 512, "subject", 7);
    // Lowest byte first: 78 56 34 12 is read as 0x12345678.
    const unsigned char pid[4] = {0x78, 0x56, 0x34, 0x12};
    std::memcpy(bytes + 820, pid, 4);
    bytes[800] = 9;     // adviseKey, little-endian
    bytes[808] = 0xFF;  // lines = -1
    bytes[809] = 0xFF;
    bytes[810] = 0xFF;
    bytes[811] = 0xFF;
    bytes[828] = 2;  // listKind File
    bytes[836] = 3;  // op Advise
    DupeRequest r{};
    ASSERT_EQ(DecodeDupeRequest(bytes, sizeof bytes, r), DecodeStatus::Ok);
    EXPECT_EQ(FieldText(r.nameText), "name");
    EXPECT_EQ(FieldText(r.fromText), "poster");
    EXPECT_EQ(FieldText(r.subjectText), "subject");
    EXPECT_EQ(r.processId, 0x12345678u);
    EXPECT_EQ(r.info.adviseKey, 9u);
    EXPECT_EQ(r.info.lines, -1);
    EXPECT_EQ(r.listKind, static_cast<int32_t>(ListKind::File));
    EXPECT_EQ(r.op, static_cast<int32_t>(DupeOp::Advise));
}

TEST(FieldTextTest, EndsAtTheFirstZeroOrAtTheEndOfTheField) {
    char field[256];
    std::memset(field, 'x', sizeof field);
    // No zero byte anywhere, so the length must come from the field's size. A plain C string read
    // would run past the array.
    EXPECT_EQ(FieldText(field).size(), 256u) << "a field without a zero byte is all text";
    field[3] = '\0';
    EXPECT_EQ(FieldText(field), "xxx");
    field[0] = '\0';
    EXPECT_EQ(FieldText(field), "");
}

TEST(FieldTextTest, SetFieldTextCutsAt255AndZeroFills) {
    char field[256];
    std::memset(field, 'x', sizeof field);
    SetFieldText(field, std::string(300, 'a'));
    EXPECT_EQ(FieldText(field), std::string(255, 'a'));
    // The field still holds 255 letters from the call before. Without the zero fill they would
    // remain from index 3 on, behind the terminator, and the loop would find them.
    SetFieldText(field, "ab");
    EXPECT_EQ(FieldText(field), "ab");
    for (std::size_t i = 2; i < sizeof field; ++i) {
        ASSERT_EQ(field[i], '\0') << i;
    }
}

}  // namespace
