#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "protocol/record_decode.h"

namespace {

TEST(RecordDecode, AcceptsOnlyMessagesOfExactlyTheRecordSize) {
    struct Case {
        std::size_t size;
        DecodeStatus expected;
    };
    const Case cases[] = {{0, DecodeStatus::TooShort},
                          {843, DecodeStatus::TooShort},
                          {844, DecodeStatus::Ok},
                          {845, DecodeStatus::TooLong},
                          {4096, DecodeStatus::TooLong}};
    for (const Case& c : cases) {
        std::vector<unsigned char> bytes(c.size, 0x41);
        DupeRequest out{};
        out.op = 77;
        EXPECT_EQ(DecodeDupeRequest(bytes.data(), bytes.size(), out), c.expected) << c.size;
        if (c.expected != DecodeStatus::Ok) {
            EXPECT_EQ(out.op, 77) << "a refused message must leave the record alone";
        }
    }
    std::vector<unsigned char> hello(272, 0), log(256, 0);
    HelloRecord h{};
    LogLineRecord l{};
    EXPECT_EQ(DecodeHelloRecord(hello.data(), 272, h), DecodeStatus::Ok);
    EXPECT_EQ(DecodeHelloRecord(hello.data(), 271, h), DecodeStatus::TooShort);
    EXPECT_EQ(DecodeHelloRecord(hello.data(), 273, h), DecodeStatus::TooLong);
    EXPECT_EQ(DecodeLogLineRecord(log.data(), 256, l), DecodeStatus::Ok);
    EXPECT_EQ(DecodeLogLineRecord(log.data(), 255, l), DecodeStatus::TooShort);
}

TEST(RecordDecode, FieldsLandAtTheirWireOffsets) {
    unsigned char bytes[844] = {};
    std::memcpy(bytes + 0, "name", 4);
    std::memcpy(bytes + 256, "poster", 6);
    std::memcpy(bytes + 512, "subject", 7);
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
    SetFieldText(field, "ab");
    EXPECT_EQ(FieldText(field), "ab");
    for (std::size_t i = 2; i < sizeof field; ++i) {
        ASSERT_EQ(field[i], '\0') << i;
    }
}

}  // namespace
