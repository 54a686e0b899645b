/*
 * Accepts a received message only when its length is exactly that of the wire record, through one
 * template behind all three decoders.
 */
#include "protocol/record_decode.h"

#include <cstring>

namespace {

template <typename Record>
DecodeStatus DecodeExact(const void* bytes, std::size_t size, Record& Out) {
    // A DupeRequest has 844 bytes, so 843 are TooShort and 845 TooLong.
    if (size < sizeof(Record)) {
        return DecodeStatus::TooShort;
    }
    if (size > sizeof(Record)) {
        return DecodeStatus::TooLong;
    }
    std::memcpy(&Out, bytes, sizeof(Record));
    return DecodeStatus::Ok;
}

}  // namespace

DecodeStatus DecodeDupeRequest(const void* bytes, std::size_t size, DupeRequest& Out) {
    return DecodeExact(bytes, size, Out);
}

DecodeStatus DecodeHelloRecord(const void* bytes, std::size_t size, HelloRecord& Out) {
    return DecodeExact(bytes, size, Out);
}

DecodeStatus DecodeLogLineRecord(const void* bytes, std::size_t size, LogLineRecord& Out) {
    return DecodeExact(bytes, size, Out);
}
