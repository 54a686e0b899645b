/*
 * Checks that a share entry survives both of its written forms and that bad input is refused
 * whole. The first test writes entries of each kind as stream fields under a group name and as an
 * outbox record, then reads both back and compares. The second takes the fields of one valid
 * entry, varies them case by case and expects a particular decode result. Fields wraps the flat
 * strings in the array reply the decoder takes, so no server is needed.
 */
#include "share/share_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Names and values alternate in one flat array. The count is not checked here, so a list with a
// name left over reaches the decoder as it is.
RespReply Fields(const std::vector<std::string>& pairs) {
    RespReply r{RespType::Array, {}, 0, {}};
    for (const std::string& p : pairs) {
        r.elements.push_back(RespReply{RespType::Bulk, p, 0, {}});
    }
    return r;
}

ShareEntry Add(std::string text) {
    ShareEntry e;
    e.kind = ShareEntryKind::Add;
    e.list = ListKind::File;
    e.origin = "pc-1";
    e.sequence = 7;
    e.text = std::move(text);
    e.poster = "poster@example";
    e.lines = 1234;
    return e;
}

ShareEntry Advise() {
    ShareEntry e;
    e.kind = ShareEntryKind::Advise;
    e.list = ListKind::Subject;
    e.origin = "pc-2";
    e.sequence = 3;
    e.processId = 4321;
    e.text = "name.rar";
    e.subject = "a subject ## with marks";
    e.poster = "from";
    // Above 2147483647, so the key comes back right only if it is handled as unsigned on the whole
    // way.
    e.adviseKey = 4000000000u;
    return e;
}

TEST(ShareEntry, EveryKindGoesThroughTheStreamAndTheOutboxUnchanged) {
    ShareEntry renew = Add("renewed");
    renew.kind = ShareEntryKind::Renew;
    // The lowest line count that is accepted; the other test has -5 refused.
    renew.lines = -1;
    ShareEntry end;
    end.kind = ShareEntryKind::AdviceEnd;
    end.list = ListKind::File;
    end.origin = "o";
    end.sequence = 1;
    end.processId = 9;
    ShareEntry forget = Add("forgotten");
    forget.kind = ShareEntryKind::Forget;
    // These bytes are not valid UTF-8 and include a control character: text has to come back byte
    // for byte, without conversion.
    const std::string high = "\x80\xff caf\xe9 ## \x01";
    const std::vector<ShareEntry> entries = {
        Add(std::string(255, 'x')), Add(high), Add(""), renew, Advise(), end, forget};
    for (const ShareEntry& e : entries) {
        ShareEntry back;
        ASSERT_EQ(DecodeEntryFields(Fields(EntryFields(e, "grp")), "grp", back), EntryDecode::Ok)
            << e.text;
        EXPECT_EQ(back, e);
        // The outbox record is made without a group, unlike the stream fields above.
        const std::optional<ShareEntry> stored = EntryFromRecord(EntryRecord(e));
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored, e);
    }
    EXPECT_EQ(StreamOf(ShareEntryKind::Add), ShareStream::Adds);
    EXPECT_EQ(StreamOf(ShareEntryKind::Renew), ShareStream::Adds);
    EXPECT_EQ(StreamOf(ShareEntryKind::Advise), ShareStream::Advice);
    EXPECT_EQ(StreamOf(ShareEntryKind::AdviceEnd), ShareStream::Advice);
    EXPECT_EQ(StreamOf(ShareEntryKind::Forget), ShareStream::Adds);
}

TEST(ShareEntry, AnEntryThatIsNotWholeAndRightIsRefusedWhole) {
    const std::vector<std::string> good = EntryFields(Add("text"), "grp");
    // Replaces the value of field name (or adds the pair) in the good entry.
    auto with = [&](const std::string& name, const std::string& value) {
        std::vector<std::string> f = good;
        // Steps over whole pairs, so a value that happens to equal a field name is never taken for
        // one.
        for (std::size_t i = 0; i < f.size(); i += 2) {
            if (f[i] == name) {
                f[i + 1] = value;
                return f;
            }
        }
        // A name that the good entry lacks lands here, as zz does. A mistyped name in a case would
        // too, and would decode as Ok like any unknown field.
        f.push_back(name);
        f.push_back(value);
        return f;
    };
    auto without = [&](const std::string& name) {
        std::vector<std::string> f;
        for (std::size_t i = 0; i < good.size(); i += 2) {
            if (good[i] != name) {
                f.push_back(good[i]);
                f.push_back(good[i + 1]);
            }
        }
        return f;
    };
    struct Case {
        const char* name;
        std::vector<std::string> fields;
        EntryDecode wanted;
    };
    // Built by hand because with() would replace the first t instead of adding a second.
    std::vector<std::string> doubled = good;
    doubled.push_back("t");
    doubled.push_back("again");
    std::vector<std::string> odd = good;
    odd.push_back("lonely");
    // Several values sit just past a limit: text of 256 bytes where 255 passes above, and
    // 2147483648 lines, one more than a signed 32-bit number holds.
    const Case cases[] = {
        {"another group", with("g", "other"), EntryDecode::OtherGroup},
        {"text too long", with("t", std::string(256, 'x')), EntryDecode::TooLarge},
        {"poster too long", with("p", std::string(300, 'x')), EntryDecode::TooLarge},
        {"zero byte in text", with("t", std::string("a\0b", 3)), EntryDecode::Malformed},
        {"a kind of a later coordinator", with("k", "delete"), EntryDecode::UnknownKind},
        {"an empty kind", with("k", ""), EntryDecode::Malformed},
        {"unknown kind of another format",
         [&] {
             std::vector<std::string> f = with("k", "delete");
             // Set by position, which relies on the format being the first pair. With format and
             // kind both unknown the result is Malformed, not UnknownKind: a kind may be new only
             // within a known format.
             f[1] = "2";
             return f;
         }(),
         EntryDecode::Malformed},
        {"unknown list", with("l", "x"), EntryDecode::Malformed},
        {"other format", with("v", "2"), EntryDecode::Malformed},
        {"sequence zero", with("s", "0"), EntryDecode::Malformed},
        {"sequence not a number", with("s", "1e3"), EntryDecode::Malformed},
        {"sequence with leading zero", with("s", "07"), EntryDecode::Malformed},
        {"lines below -1", with("n", "-5"), EntryDecode::Malformed},
        {"lines too large", with("n", "2147483648"), EntryDecode::Malformed},
        {"origin with a blank", with("o", "a b"), EntryDecode::Malformed},
        {"no origin", without("o"), EntryDecode::Malformed},
        {"no text", without("t"), EntryDecode::Malformed},
        {"a field twice", doubled, EntryDecode::Malformed},
        {"a name without value", odd, EntryDecode::Malformed},
        {"an unknown field passes", with("zz", "later format"), EntryDecode::Ok},
    };
    for (const Case& c : cases) {
        // Starts filled with values unlike those of the good entry, so that even one field written
        // before a refusal shows in the comparison.
        ShareEntry out = Advise();
        const ShareEntry before = out;
        EXPECT_EQ(DecodeEntryFields(Fields(c.fields), "grp", out), c.wanted) << c.name;
        if (c.wanted != EntryDecode::Ok) {
            EXPECT_EQ(out, before) << c.name << ": nothing taken in part";
        }
    }
    // A value the decoder left unread (past its bound) and a value that is not text.
    RespReply oversized = Fields(good);
    // The last element is a value, since names and values alternate.
    oversized.elements[oversized.elements.size() - 1] =
        RespReply{RespType::Oversized, {}, 99999, {}};
    ShareEntry out;
    EXPECT_EQ(DecodeEntryFields(oversized, "grp", out), EntryDecode::TooLarge);
    RespReply nested = Fields(good);
    nested.elements[1] = RespReply{RespType::Array, {}, 0, {}};
    EXPECT_EQ(DecodeEntryFields(nested, "grp", out), EntryDecode::Malformed);
    EXPECT_EQ(DecodeEntryFields(RespReply{}, "grp", out), EntryDecode::Malformed);
    // Records that are not ours.
    for (const char* record : {"", "x", "5:abc", "1:v1:1", "99999999999999999999:x"}) {
        // The last record's number exceeds 18446744073709551615, the largest in 64 bits, so it
        // must be refused and not wrap round to a small one.
        EXPECT_FALSE(EntryFromRecord(record)) << record;
    }
}

}  // namespace
