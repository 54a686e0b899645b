/*
 * Cuts a RESP byte stream into elements and builds whole replies from them with an explicit stack
 * instead of recursion. Feed appends bytes; Next repeatedly has ReadItem frame one element at pos
 * and hands finished ones to Attach, while opened arrays wait on the stack for their elements. An
 * element that is not complete leaves pos where it was and is read again after the next Feed,
 * except an oversized string, whose remaining bytes are counted down in skip. The first failure
 * stays until Reset.
 */
#include "redis/resp_decoder.h"
#include "util/unsigned_decimal.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

// A RESP integer: an optional '-' and 1 to 18 digits (so no overflow); none otherwise.
bool ParseInteger(std::string_view text, int64_t& valueOut) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // At most 18 digits: a longer number is no length or count a reply may hold.
    constexpr uint64_t Largest = 999'999'999'999'999'999;
    const std::optional<uint64_t> value = ParseUnsignedDecimal(text, Largest);
    if (!value) {
        return false;
    }
    // Largest is below the int64_t maximum of about 9.2e18, so neither the cast nor the negation
    // can overflow.
    valueOut = negative ? -static_cast<int64_t>(*value) : static_cast<int64_t>(*value);
    return true;
}

}  // namespace

RespDecoder::RespDecoder(RespLimits limits) : limits(limits) {}

void RespDecoder::Reset() {
    buffer.clear();
    pos = 0;
    stack.clear();
    skip = 0;
    skipped = RespReply{};
    replyBytes = 0;
    replyElements = 0;
    discarding = 0;
    // NeedMore doubles as the mark for no failure, which Feed and Next test.
    failure = RespDecodeStatus::NeedMore;
    failureText.clear();
}

void RespDecoder::Feed(std::string_view bytes) {
    if (failure != RespDecodeStatus::NeedMore) {
        return;
    }
    // Decoded bytes are dropped here, once per Feed, rather than after each element. No offset but
    // pos outlives a call, so moving the rest to the front is enough.
    if (pos > 0) {
        buffer.erase(0, pos);
        pos = 0;
    }
    buffer.append(bytes);
}

RespDecodeStatus RespDecoder::Fail(RespDecodeStatus status, std::string text) {
    failure = status;
    failureText = std::move(text);
    stack.clear();
    discarding = 0;
    // This invalidates any line view into the buffer, so callers return at once after Fail.
    buffer.clear();
    pos = 0;
    return status;
}

RespDecoder::Item RespDecoder::FindLineEnd(std::size_t& endOut) {
    const std::size_t end = buffer.find("\r\n", pos);
    // Without its end, the type byte and maxLine bytes may wait, and the \r of the end.
    const bool tooLong = end == std::string::npos ? buffer.size() - pos > limits.maxLine + 2
                                                  : end - pos > limits.maxLine + 1;
    if (tooLong) {
        Fail(RespDecodeStatus::TooLarge,
             "a reply line is longer than " + std::to_string(limits.maxLine) + " bytes");
        return Item::Failed;
    }
    if (end == std::string::npos) {
        return Item::NeedMore;
    }
    endOut = end;
    return Item::Leaf;
}

RespDecoder::Item RespDecoder::ReadInteger(std::string_view line, RespReply& leafOut) {
    int64_t number = 0;
    if (!ParseInteger(line, number)) {
        Fail(RespDecodeStatus::Malformed, "an integer reply is not a number");
        return Item::Failed;
    }
    leafOut = RespReply{RespType::Integer, {}, number, {}};
    return Item::Leaf;
}

RespDecoder::Item RespDecoder::ReadBulk(std::string_view line, std::size_t lineEnd,
                                        RespReply& leafOut, std::size_t& usedOut) {
    int64_t number = 0;
    if (!ParseInteger(line, number) || number < -1) {
        Fail(RespDecodeStatus::Malformed, "a bulk string has no valid length");
        return Item::Failed;
    }
    if (number == -1) {
        leafOut = RespReply{};
        return Item::Leaf;
    }
    const std::size_t length = static_cast<std::size_t>(number);
    // A string of exactly maxBulk bytes is still kept. The min stops the unsigned subtraction from
    // wrapping once headers and lines have pushed replyBytes past its bound.
    if (length > limits.maxBulk ||
        length > limits.maxReplyBytes - std::min(replyBytes, limits.maxReplyBytes)) {
        // Read past it as it comes, keeping only its length.
        skipped = RespReply{RespType::Oversized, {}, number, {}};
        // For "$70000\r\n" skip becomes 70002, the string and its closing \r\n. The 8 header bytes
        // are passed here because ReadItem does not move pos on NeedMore.
        skip = length + 2;
        pos += usedOut;
        replyBytes += usedOut;
        return Item::NeedMore;
    }
    // In "$5\r\nhello\r\n" with pos 0, lineEnd is 2 and 7 bytes must follow the header. Until they
    // are there the header stays unread and is parsed again.
    if (buffer.size() - lineEnd - 2 < length + 2) {
        return Item::NeedMore;
    }
    if (buffer.compare(lineEnd + 2 + length, 2, "\r\n") != 0) {
        Fail(RespDecodeStatus::Malformed, "a bulk string does not end where it said");
        return Item::Failed;
    }
    leafOut = RespReply{RespType::Bulk, buffer.substr(lineEnd + 2, length), 0, {}};
    usedOut += length + 2;
    return Item::Leaf;
}

RespDecoder::Item RespDecoder::OpenArray(std::string_view line, RespReply& leafOut) {
    int64_t number = 0;
    if (!ParseInteger(line, number) || number < -1) {
        Fail(RespDecodeStatus::Malformed, "an array has no valid length");
        return Item::Failed;
    }
    if (number == -1) {
        leafOut = RespReply{};
        return Item::Leaf;
    }
    // Empty and null arrays are leaves and never reach the stack, so each frame waits for at least
    // one element and its countdown cannot wrap.
    if (number == 0) {
        leafOut = RespReply{RespType::Array, {}, 0, {}};
        return Item::Leaf;
    }
    // With maxDepth 8, a ninth open array fails, even inside a discarded one, as those take frames
    // too.
    if (stack.size() + 1 > limits.maxDepth) {
        Fail(RespDecodeStatus::TooDeep,
             "a reply nests arrays deeper than " + std::to_string(limits.maxDepth));
        return Item::Failed;
    }
    // Past the elements' bound, an array is read through without being kept, as is
    // everything inside one that is.
    const std::size_t count = static_cast<std::size_t>(number);
    // replyElements grows only after this check, so it never passes maxElements and the
    // subtraction cannot wrap. With 1048000 of 1048576 used, an array of 576 is kept and one of
    // 577 discarded.
    const bool discard = Discarding() || count > limits.maxElements - replyElements;
    Frame frame{RespReply{RespType::Array, {}, number, {}}, count, discard};
    if (discard) {
        frame.array.type = RespType::Oversized;
        ++discarding;
    } else {
        replyElements += count;
        // The count is only the server's claim, so room for at most 1024 elements is set aside
        // before they arrive.
        frame.array.elements.reserve(std::min<std::size_t>(count, 1024));
    }
    stack.push_back(std::move(frame));
    return Item::Opened;
}

RespDecoder::Item RespDecoder::ReadItem(RespReply& leafOut) {
    std::size_t end = 0;
    if (const Item framed = FindLineEnd(end); framed != Item::Leaf) {
        return framed;
    }
    const char type = buffer[pos];
    const std::string_view line(buffer.data() + pos + 1, end - pos - 1);
    std::size_t used = end + 2 - pos;
    Item item = Item::Leaf;
    switch (type) {
        case '+':
        case '-':
            leafOut = RespReply{
                type == '+' ? RespType::Simple : RespType::Error, std::string(line), 0, {}};
            break;
        case ':':
            item = ReadInteger(line, leafOut);
            break;
        case '$':
            item = ReadBulk(line, end, leafOut, used);
            break;
        case '*':
            item = OpenArray(line, leafOut);
            break;
        default:
            Fail(RespDecodeStatus::Malformed, "a reply starts with an unknown type byte");
            return Item::Failed;
    }
    // An unfinished element must not move pos, or its start would be lost.
    if (item == Item::Leaf || item == Item::Opened) {
        pos += used;
        // OpenArray has already raised discarding, so the header of a discarded array is not
        // counted either.
        replyBytes += Discarding() ? 0 : used;
    }
    return item;
}

bool RespDecoder::Attach(RespReply element, RespReply& replyOut) {
    // Each turn closes at most one array and offers it to its parent. In
    // "*2\r\n*1\r\n:5\r\n:6\r\n" the 5 completes the inner array, which leaves the outer one
    // waiting for one more; the 6 completes the outer, which becomes the reply.
    for (;;) {
        if (stack.empty()) {
            replyOut = std::move(element);
            return true;
        }
        Frame& top = stack.back();
        if (!top.discard) {
            top.array.elements.push_back(std::move(element));
        }
        // Dropped elements count too, since the end of a discarded array is found only by
        // counting.
        if (--top.remaining > 0) {
            return false;
        }
        // Moved out before pop_back, which destroys the frame that top refers to.
        element = std::move(top.array);
        if (top.discard) {
            --discarding;
        }
        stack.pop_back();
    }
}

RespDecodeStatus RespDecoder::Next(RespReply& replyOut) {
    if (failure != RespDecodeStatus::NeedMore) {
        return failure;
    }
    for (;;) {
        RespReply element;
        if (skip > 0) {
            // With skip at 70002 and 8000 bytes waiting, all 8000 are passed and 62002 remain for
            // later calls.
            const std::size_t passed = std::min(skip, buffer.size() - pos);
            pos += passed;
            skip -= passed;
            if (skip > 0) {
                return RespDecodeStatus::NeedMore;
            }
            element = std::move(skipped);
            skipped = RespReply{};
        } else {
            const Item item = ReadItem(element);
            if (item == Item::Failed) {
                return failure;
            }
            if (item == Item::NeedMore) {
                // ReadBulk has just begun a skip; going round again passes the bytes already held
                // instead of waiting for more.
                if (skip > 0) {
                    continue;
                }
                return RespDecodeStatus::NeedMore;
            }
            if (item == Item::Opened) {
                continue;
            }
        }
        if (Attach(std::move(element), replyOut)) {
            // The bounds hold per reply, so the next one starts with its full allowance.
            replyBytes = 0;
            replyElements = 0;
            return RespDecodeStatus::Reply;
        }
    }
}
