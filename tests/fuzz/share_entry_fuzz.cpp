// What sharing reads from outside, on any bytes: stream entries as a server's reply
// brings them, outbox records and the state file. Each is taken whole or refused, and
// what is taken goes back to the same bytes' meaning: an entry decoded from a reply or a
// record encodes to fields and a record that decode to it again; a state read without
// damage writes out to a text that reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "redis/resp_decoder.h"
#include "share/share_entry.h"
#include "share/share_state.h"

namespace {

void CheckRoundTrip(const ShareEntry& entry) {
    RespReply fields{RespType::Array, {}, 0, {}};
    for (const std::string& f : EntryFields(entry, "g")) {
        fields.elements.push_back(RespReply{RespType::Bulk, f, 0, {}});
    }
    ShareEntry again;
    if (DecodeEntryFields(fields, "g", again) != EntryDecode::Ok || !(again == entry)) {
        std::abort();
    }
    const std::optional<ShareEntry> stored = EntryFromRecord(EntryRecord(entry));
    if (!stored || !(*stored == entry)) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    if (std::optional<ShareEntry> entry = EntryFromRecord(bytes)) {
        CheckRoundTrip(*entry);
    }

    RespDecoder decoder(RespLimits{1024, 300, 4096, 6, 1 << 16});
    decoder.Feed(bytes);
    RespReply reply;
    while (decoder.Next(reply) == RespDecodeStatus::Reply) {
        ShareEntry entry;
        if (DecodeEntryFields(reply, "g", entry) == EntryDecode::Ok) {
            CheckRoundTrip(entry);
        }
    }

    ShareState state;
    if (ParseState(bytes, state)) {
        ShareState again;
        const std::string text = FormatState(state);
        if (!ParseState(text, again) || FormatState(again) != text) {
            std::abort();
        }
    }
    return 0;
}
