// The TLS record framing and the handshake watch on any bytes from a server, fed whole
// and again in pieces whose sizes the input's first byte picks: the same records and the
// same end both ways, the reader never past its capacity, no record past the largest TLS
// allows, and never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "redis/tls_record.h"

namespace {

// The records in order (their sizes and the watch's findings) and how the reading ended.
std::string Frame(std::string_view bytes, std::size_t piece) {
    TlsRecordReader reader;
    TlsHandshakeWatch watch;
    std::string out;
    while (!bytes.empty() || reader.Held().size() > 0) {
        const std::size_t taken = reader.Append(bytes.substr(0, piece));
        bytes.remove_prefix(taken);
        if (reader.Held().size() > TlsRecordReader::Capacity) {
            std::abort();
        }
        std::string_view record;
        TlsFrame frame;
        while ((frame = reader.Front(record)) == TlsFrame::Record) {
            if (record.size() > TlsMaxRecordBytes || record.size() <= TlsRecordHeaderBytes) {
                std::abort();
            }
            watch.See(record);
            out += std::to_string(record.size()) + (watch.CertificateRequested() ? "r" : "") +
                   (watch.Alert() ? "a" + std::to_string(*watch.Alert()) : "") + ";";
            reader.Consume(record.size());
        }
        if (frame == TlsFrame::Malformed) {
            return out + "malformed";
        }
        if (taken == 0 && bytes.empty()) {
            return out + "torn " + std::to_string(reader.Held().size());
        }
        if (taken == 0) {
            std::abort();  // room must come back once whole records are taken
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
    if (Frame(bytes, bytes.size() + 1) != Frame(bytes, piece)) {
        std::abort();
    }
    return 0;
}
