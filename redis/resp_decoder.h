// An incremental decoder of RESP2 replies: bytes go in as they come off the socket, in
// pieces of any size, and whole replies come out, in order. Everything a server sends is
// bounded before it is kept: a line, a bulk string, the elements of the reply, the
// nesting and the bytes of one reply. A bulk string past its bound or past the reply's
// bytes, and an array past the reply's elements, are read through without being kept:
// each is one Oversized element, so that the rest of the reply stays whole and its reader
// can skip just that part. A line past its bound, nesting past its bound, or bytes that
// are not RESP fail the decoder for good, since the stream can no longer be framed: the
// caller drops the connection.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "redis/resp_reply.h"

struct RespLimits {
    std::size_t maxLine = 64 * 1024;               // a simple string, an error, a header
    std::size_t maxBulk = 64 * 1024;               // kept bulk string; longer ones are skipped
    std::size_t maxElements = 1024 * 1024;         // elements kept of one reply, at all depths
    std::size_t maxDepth = 8;                      // arrays inside arrays
    std::size_t maxReplyBytes = 64 * 1024 * 1024;  // bytes of one reply that are kept
};

enum class RespDecodeStatus {
    NeedMore,   // no whole reply yet: feed more
    Reply,      // a reply was taken
    Malformed,  // not RESP2
    TooLarge,   // a line past its bound
    TooDeep     // arrays nested past the bound
};

class RespDecoder {
  public:
    explicit RespDecoder(RespLimits limits = {});

    // Adds bytes that came off the connection. Ignored once the decoder failed.
    void Feed(std::string_view bytes);
    // Takes the next whole reply into replyOut (Reply), or says why it cannot. A failure
    // stays: every later call returns it again until Reset.
    RespDecodeStatus Next(RespReply& replyOut);
    // What the failure was, for a trace line.
    const std::string& FailureText() const { return failureText; }
    // Forgets every byte and the failure (for a new connection).
    void Reset();
    // Whether bytes wait that are not yet a whole reply.
    bool HasPartial() const { return pos < buffer.size() || !stack.empty() || skip > 0; }

  private:
    struct Frame {
        RespReply array;
        std::size_t remaining;
        bool discard;  // read through, not kept
    };
    enum class Item { Leaf, Opened, NeedMore, Failed };

    // The next element at pos: a leaf, an array opened, or not yet (NeedMore, also while
    // an oversized bulk string is passed over).
    Item ReadItem(RespReply& leafOut);
    // Where the line at pos ends (Leaf), or NeedMore, or Failed past the line's bound.
    Item FindLineEnd(std::size_t& endOut);
    Item ReadInteger(std::string_view line, RespReply& leafOut);
    // usedOut: the header's bytes in, the header's and the string's out.
    Item ReadBulk(std::string_view line, std::size_t lineEnd, RespReply& leafOut,
                  std::size_t& usedOut);
    Item OpenArray(std::string_view line, RespReply& leafOut);
    RespDecodeStatus Fail(RespDecodeStatus status, std::string text);
    // Puts a finished element into its array, closing the arrays it completes; true when
    // the whole reply is done (then it is in replyOut).
    bool Attach(RespReply element, RespReply& replyOut);
    bool Discarding() const { return discarding > 0; }

    RespLimits limits;
    std::string buffer;
    std::size_t pos = 0;            // first byte not yet decoded
    std::vector<Frame> stack;       // the arrays of the reply under way
    std::size_t skip = 0;           // bytes of an oversized bulk string still to pass
    RespReply skipped;              // the Oversized element that waits for them
    std::size_t replyBytes = 0;     // bytes kept of the reply under way
    std::size_t replyElements = 0;  // elements kept of the reply under way
    std::size_t discarding = 0;     // discarded arrays open on the stack
    RespDecodeStatus failure = RespDecodeStatus::NeedMore;
    std::string failureText;
};
