/*
 * Feeds RESP bytes to a RespDecoder in pieces and compares the replies it yields, rendered as
 * one-line text, with expected strings. Decode cuts the input at chosen offsets and drains Next
 * after each Feed, so a test can show that the result does not depend on where the bytes were
 * split. A failure status becomes the last entry and ends the run. Show flattens a reply tree, so
 * one string comparison covers types, nesting and values. The final test goes the other way and
 * checks how a command is encoded.
 */
#include "redis/resp_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "redis/resp_encode.h"

namespace {

// A reply as text, to compare whole trees in one line: S"..", E"..", I.., B"..", O..,
// nil, [a, b].
std::string Show(const RespReply& r) {
    // Text is copied unescaped, so a CR LF inside a bulk stands as such in the expected strings.
    // For Oversized the integer holds the size of what was dropped: O10 for a ten-byte bulk, O5
    // for a five-element array.
    switch (r.type) {
        case RespType::Simple:
            return "S\"" + r.text + "\"";
        case RespType::Error:
            return "E\"" + r.text + "\"";
        case RespType::Integer:
            return "I" + std::to_string(r.integer);
        case RespType::Bulk:
            return "B\"" + r.text + "\"";
        case RespType::Oversized:
            return "O" + std::to_string(r.integer);
        case RespType::Nil:
            return "nil";
        // Recurses into the elements; an array without elements gives "[]", which keeps it apart
        // from "nil".
        case RespType::Array: {
            std::string out = "[";
            for (std::size_t i = 0; i < r.elements.size(); ++i) {
                out += (i > 0 ? ", " : "") + Show(r.elements[i]);
            }
            return out + "]";
        }
    }
    return "?";
}

// Feeds bytes in pieces of the given sizes (the rest in one piece) and collects every
// reply shown, then the final status.
std::vector<std::string> Decode(const std::string& bytes, std::vector<std::size_t> cuts,
                                RespLimits limits = {}) {
    RespDecoder decoder(limits);
    std::vector<std::string> out;
    std::size_t at = 0;
    // Cuts are offsets from the start of the bytes, in ascending order: {3} on ten bytes feeds 0
    // to 3, then 3 to 10. Adding the full size as the last cut feeds the remainder, or everything
    // at once when no cut was given.
    cuts.push_back(bytes.size());
    for (std::size_t cut : cuts) {
        cut = std::min(cut, bytes.size());
        // Only a cut behind the current position is skipped. One equal to it feeds an empty piece,
        // so the decoder is also asked for a reply when nothing new has come.
        if (cut < at) {
            continue;
        }
        decoder.Feed(std::string_view(bytes).substr(at, cut - at));
        at = cut;
        RespReply reply;
        RespDecodeStatus status;
        // One piece can complete several replies, so Next is called until it stops returning
        // Reply. The same reply object is passed each time and must be shown before the next call.
        while ((status = decoder.Next(reply)) == RespDecodeStatus::Reply) {
            out.push_back(Show(reply));
        }
        // NeedMore is the normal end of a piece. Another status is a failure: its enum value goes
        // into the text, and no further piece is fed.
        if (status != RespDecodeStatus::NeedMore) {
            out.push_back("failed " + std::to_string(static_cast<int>(status)));
            return out;
        }
    }
    return out;
}

// The kinds of reply the sharing client reads, one after another as a pipeline brings
// them: OK, an error, an integer, a stream id, nil, an XREAD reply, an empty array.
const std::string Pipeline =
    "+OK\r\n"
    "-NOPERM this user has no permissions\r\n"
    ":-42\r\n"
    "$15\r\n1700000000000-0\r\n"
    "$-1\r\n"
    "*1\r\n*2\r\n$13\r\nharvex:g:adds\r\n*2\r\n"
    "*2\r\n$3\r\n1-1\r\n*4\r\n$1\r\no\r\n$4\r\nA\r\nB\r\n$1\r\nt\r\n$0\r\n\r\n"
    "*2\r\n$3\r\n2-0\r\n*0\r\n"
    "*-1\r\n"
    "*0\r\n";
// Both "$-1" and "*-1" show as nil, while "*0" shows as an empty array. The four-byte bulk
// "A\r\nB" holds a line end of its own, so it comes out right only if bulks are read by their
// length.
const std::vector<std::string> PipelineShown = {
    "S\"OK\"",
    "E\"NOPERM this user has no permissions\"",
    "I-42",
    "B\"1700000000000-0\"",
    "nil",
    "[[B\"harvex:g:adds\", [[B\"1-1\", [B\"o\", B\"A\r\nB\", B\"t\", B\"\"]], [B\"2-0\", []]]]]",
    "nil",
    "[]",
};

TEST(RespDecoder, RepliesSplitAtEveryByteComeOutWhole) {
    EXPECT_EQ(Decode(Pipeline, {}), PipelineShown);
    // Both ends are included: cuts at 0 and at the full size give one empty piece and one whole
    // piece.
    for (std::size_t cut = 0; cut <= Pipeline.size(); ++cut) {
        EXPECT_EQ(Decode(Pipeline, {cut}), PipelineShown) << "cut at " << cut;
    }
    // And one byte at a time.
    std::vector<std::size_t> everyByte;
    // Starts at 1 and stops before the size, because Decode adds the final cut itself.
    for (std::size_t cut = 1; cut < Pipeline.size(); ++cut) {
        everyByte.push_back(cut);
    }
    EXPECT_EQ(Decode(Pipeline, everyByte), PipelineShown);
}

TEST(RespDecoder, AnOversizedBulkIsSkippedAtAnySplitAndTheReplyStaysWhole) {
    RespLimits limits;
    // "$4" sits exactly on the bound and is kept; "$10" is past it and leaves O10 in its place.
    // The "ok" and "after" that follow come out right only if the ten bytes and their line end
    // were skipped exactly.
    limits.maxBulk = 4;
    const std::string bytes = "*3\r\n$4\r\nfits\r\n$10\r\n0123456789\r\n$2\r\nok\r\n+after\r\n";
    const std::vector<std::string> shown = {"[B\"fits\", O10, B\"ok\"]", "S\"after\""};
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        EXPECT_EQ(Decode(bytes, {cut}, limits), shown) << "cut at " << cut;
    }
}

TEST(RespDecoder, ArraysPastTheElementsAndBulksPastTheBytesAreReadThroughNotKept) {
    RespLimits small;
    // Elements count over the whole tree: the outer array takes 2 of the 4, so an inner array of 3
    // no longer fits and goes with everything nested in it. Two bulks of 30 are only 60 bytes of
    // text, yet the second is dropped at a bound of 64, so the byte bound counts more than the
    // text.
    small.maxElements = 4;
    small.maxReplyBytes = 64;
    const std::string x30 = std::string(30, 'x');
    struct Case {
        const char* name;
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"too many elements", "*5\r\n:1\r\n:2\r\n:3\r\n:4\r\n:5\r\n", "O5"},
        {"too many at all depths: the inner array goes, the outer stays",
         "*2\r\n*3\r\n:1\r\n*1\r\n:2\r\n:3\r\n:4\r\n", "[O3, I4]"},
        {"past the bytes", "*3\r\n$30\r\n" + x30 + "\r\n$30\r\n" + x30 + "\r\n:1\r\n",
         "[B\"" + x30 + "\", O30, I1]"},
    };
    for (const Case& c : cases) {
        for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            // The "+OK" after each case shows that the skipping ended at the right byte.
            EXPECT_EQ(Decode(c.bytes + "+OK\r\n", {cut}, small),
                      (std::vector<std::string>{c.shown, "S\"OK\""}))
                << c.name << ", cut at " << cut;
        }
    }
}

TEST(RespDecoder, MalformedOrOverBoundInputFailsForGood) {
    RespLimits small;
    // The integer of 19 digits fits within a line of 24, so it fails as Malformed and not as
    // TooLarge. With a depth of 2, the third nested array is the one refused.
    small.maxLine = 24;
    small.maxDepth = 2;
    const std::string malformed = std::to_string(static_cast<int>(RespDecodeStatus::Malformed));
    const std::string tooLarge = std::to_string(static_cast<int>(RespDecodeStatus::TooLarge));
    const std::string tooDeep = std::to_string(static_cast<int>(RespDecodeStatus::TooDeep));
    struct Case {
        const char* name;
        std::string bytes;
        std::string wanted;
    };
    const Case cases[] = {
        {"unknown type byte", "!x\r\n", malformed},
        {"integer with a letter", ":12a\r\n", malformed},
        {"integer too long", ":1234567890123456789\r\n", malformed},
        {"empty integer", ":\r\n", malformed},
        {"bulk length below -1", "$-2\r\n", malformed},
        {"bulk length not a number", "$x\r\n", malformed},
        {"bulk longer than said", "$2\r\nabc\r\n", malformed},
        {"array length below -1", "*-5\r\n", malformed},
        {"line past its bound, unterminated", "+" + std::string(40, 'a'), tooLarge},
        {"line past its bound", "+" + std::string(40, 'a') + "\r\n", tooLarge},
        {"nested too deep", "*1\r\n*1\r\n*1\r\n:1\r\n", tooDeep},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> got = Decode(c.bytes + "+OK\r\n", {}, small);
        // Must stop the test here, since back() on an empty vector is undefined.
        ASSERT_FALSE(got.empty()) << c.name;
        EXPECT_EQ(got.back(), "failed " + c.wanted) << c.name;
        // What came after is not read as a reply.
        for (const std::string& shown : got) {
            EXPECT_NE(shown, "S\"OK\"") << c.name;
        }
    }
    // The failure stays until Reset; then the decoder reads again.
    RespDecoder decoder(small);
    // Feeding valid bytes after the failure does not revive the decoder: Next repeats Malformed
    // until Reset is called.
    decoder.Feed("!\r\n");
    RespReply reply;
    EXPECT_EQ(decoder.Next(reply), RespDecodeStatus::Malformed);
    decoder.Feed("+OK\r\n");
    EXPECT_EQ(decoder.Next(reply), RespDecodeStatus::Malformed);
    EXPECT_FALSE(decoder.FailureText().empty());
    decoder.Reset();
    decoder.Feed("+OK\r\n");
    ASSERT_EQ(decoder.Next(reply), RespDecodeStatus::Reply);
    EXPECT_EQ(Show(reply), "S\"OK\"");
}

TEST(RespEncode, EveryByteTravelsInABulkArgument) {
    std::string out;
    // The length 5 is given because the argument holds a zero byte, where a plain literal would
    // end. The expected text carries the s suffix for the same reason. An empty argument is still
    // sent, as "$0" and an empty line.
    AppendCommand(out, {"XADD", "k", "*", std::string("a\r\n\0b", 5), ""});
    using namespace std::string_literals;
    EXPECT_EQ(out, "*5\r\n$4\r\nXADD\r\n$1\r\nk\r\n$1\r\n*\r\n$5\r\na\r\n\0b\r\n$0\r\n\r\n"s);
}

}  // namespace
