// The RESP2 decoder on any bytes from a server, fed whole and again in pieces whose sizes
// the input's first byte picks, under small bounds: the same replies and the same end
// both ways, every reply within the bounds, and never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "redis/resp_decoder.h"

namespace {

constexpr RespLimits Small{256, 64, 512, 4, 4096};

// Size and depth of a reply, checked against the bounds.
void Check(const RespReply& reply, std::size_t depth, std::size_t& elements) {
    if (depth > Small.maxDepth || reply.text.size() > Small.maxBulk + Small.maxLine) {
        std::abort();
    }
    for (const RespReply& element : reply.elements) {
        ++elements;
        Check(element, depth + 1, elements);
    }
}

// Every reply in order as one text, and how the decoding ended.
std::string Decode(std::string_view bytes, std::size_t piece) {
    RespDecoder decoder(Small);
    std::string out;
    for (std::size_t at = 0; at < bytes.size() || at == 0; at += piece) {
        decoder.Feed(bytes.substr(at, piece));
        RespReply reply;
        RespDecodeStatus status;
        while ((status = decoder.Next(reply)) == RespDecodeStatus::Reply) {
            std::size_t elements = 0;
            Check(reply, 0, elements);
            if (elements > Small.maxElements) {
                std::abort();
            }
            out += std::to_string(static_cast<int>(reply.type)) + ":" + reply.text + ":" +
                   std::to_string(reply.integer) + ":" + std::to_string(elements) + ";";
        }
        if (status != RespDecodeStatus::NeedMore) {
            return out + "failed " + std::to_string(static_cast<int>(status));
        }
        if (bytes.empty()) {
            break;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t piece = data[0] % 16 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (Decode(bytes, bytes.size() + 1) != Decode(bytes, piece)) {
        std::abort();
    }
    return 0;
}
