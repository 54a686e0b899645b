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
    failure = RespDecodeStatus::NeedMore;
    failureText.clear();
}

void RespDecoder::Feed(std::string_view bytes) {
    if (failure != RespDecodeStatus::NeedMore) {
        return;
    }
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
    buffer.clear();
    pos = 0;
    return status;
}

RespDecoder::Item RespDecoder::ReadItem(RespReply& leafOut) {
    const std::size_t end = buffer.find("\r\n", pos);
    if (end == std::string::npos) {
        // The type byte and maxLine bytes may wait, and the \r of the line's end.
        if (buffer.size() - pos > limits.maxLine + 2) {
            Fail(RespDecodeStatus::TooLarge,
                 "a reply line is longer than " + std::to_string(limits.maxLine) + " bytes");
            return Item::Failed;
        }
        return Item::NeedMore;
    }
    if (end - pos > limits.maxLine + 1) {
        Fail(RespDecodeStatus::TooLarge,
             "a reply line is longer than " + std::to_string(limits.maxLine) + " bytes");
        return Item::Failed;
    }
    const char type = buffer[pos];
    const std::string_view line(buffer.data() + pos + 1, end - pos - 1);
    std::size_t used = end + 2 - pos;
    int64_t number = 0;
    switch (type) {
        case '+':
        case '-':
            leafOut = RespReply{
                type == '+' ? RespType::Simple : RespType::Error, std::string(line), 0, {}};
            break;
        case ':':
            if (!ParseInteger(line, number)) {
                Fail(RespDecodeStatus::Malformed, "an integer reply is not a number");
                return Item::Failed;
            }
            leafOut = RespReply{RespType::Integer, {}, number, {}};
            break;
        case '$':
            if (!ParseInteger(line, number) || number < -1) {
                Fail(RespDecodeStatus::Malformed, "a bulk string has no valid length");
                return Item::Failed;
            }
            if (number == -1) {
                leafOut = RespReply{};
                break;
            }
            if (static_cast<uint64_t>(number) > limits.maxBulk ||
                static_cast<uint64_t>(number) >
                    limits.maxReplyBytes - std::min(replyBytes, limits.maxReplyBytes)) {
                // Read past it as it comes, keeping only its length.
                skipped = RespReply{RespType::Oversized, {}, number, {}};
                skip = static_cast<std::size_t>(number) + 2;
                pos += used;
                replyBytes += used;
                return Item::NeedMore;
            }
            if (buffer.size() - end - 2 < static_cast<std::size_t>(number) + 2) {
                return Item::NeedMore;
            }
            if (buffer.compare(end + 2 + static_cast<std::size_t>(number), 2, "\r\n") != 0) {
                Fail(RespDecodeStatus::Malformed, "a bulk string does not end where it said");
                return Item::Failed;
            }
            leafOut = RespReply{
                RespType::Bulk, buffer.substr(end + 2, static_cast<std::size_t>(number)), 0, {}};
            used += static_cast<std::size_t>(number) + 2;
            break;
        case '*':
            if (!ParseInteger(line, number) || number < -1) {
                Fail(RespDecodeStatus::Malformed, "an array has no valid length");
                return Item::Failed;
            }
            if (number == -1) {
                leafOut = RespReply{};
                break;
            }
            if (number == 0) {
                leafOut = RespReply{RespType::Array, {}, 0, {}};
                break;
            }
            if (stack.size() + 1 > limits.maxDepth) {
                Fail(RespDecodeStatus::TooDeep,
                     "a reply nests arrays deeper than " + std::to_string(limits.maxDepth));
                return Item::Failed;
            }
            {
                // Past the elements' bound, an array is read through without being kept,
                // as is everything inside one that is.
                const bool discard = Discarding() || static_cast<uint64_t>(number) >
                                                         limits.maxElements - replyElements;
                Frame frame{RespReply{RespType::Array, {}, number, {}},
                            static_cast<std::size_t>(number), discard};
                if (discard) {
                    frame.array.type = RespType::Oversized;
                    ++discarding;
                } else {
                    replyElements += static_cast<std::size_t>(number);
                    frame.array.elements.reserve(
                        std::min<std::size_t>(static_cast<std::size_t>(number), 1024));
                }
                stack.push_back(std::move(frame));
            }
            pos += used;
            replyBytes += Discarding() ? 0 : used;
            return Item::Opened;
        default:
            Fail(RespDecodeStatus::Malformed, "a reply starts with an unknown type byte");
            return Item::Failed;
    }
    pos += used;
    replyBytes += Discarding() ? 0 : used;
    return Item::Leaf;
}

bool RespDecoder::Attach(RespReply element, RespReply& replyOut) {
    for (;;) {
        if (stack.empty()) {
            replyOut = std::move(element);
            return true;
        }
        Frame& top = stack.back();
        if (!top.discard) {
            top.array.elements.push_back(std::move(element));
        }
        if (--top.remaining > 0) {
            return false;
        }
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
            replyBytes = 0;
            replyElements = 0;
            return RespDecodeStatus::Reply;
        }
    }
}
