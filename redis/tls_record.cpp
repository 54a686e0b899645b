/*
 * Splits a byte stream into TLS records and reads what a handshake shows before encryption,
 * without any cryptography. Received bytes are appended to a reader, looked at through Front and
 * dropped through Consume, while a watch that is shown whole records notes an alert and a request
 * for a client certificate. Both the reader and the first-bytes check refuse bytes that cannot be
 * TLS. A fixed ClientHello can also be built to probe a peer.
 */
#include "redis/tls_record.h"

#include <algorithm>

namespace {

constexpr uint8_t CertificateRequestMessage = 13;
constexpr std::size_t HandshakeHeaderBytes = 4;

// char may be signed; without the cast a byte such as 0xC0 would turn negative and spoil
// comparisons and shifts.
uint8_t Byte(std::string_view bytes, std::size_t at) {
    return static_cast<uint8_t>(bytes[at]);
}

bool KnownType(uint8_t type) {
    return type >= static_cast<uint8_t>(TlsContentType::ChangeCipherSpec) &&
           type <= static_cast<uint8_t>(TlsContentType::Heartbeat);
}

}  // namespace

TlsFrame FrameTlsRecord(std::string_view bytes, std::size_t& recordBytesOut) {
    // Each header byte is judged as soon as it is there, so a peer that does not speak TLS is
    // found out at its first or second byte instead of being waited on for a full header. Empty
    // input passes these tests and gives NeedMore.
    if (!bytes.empty() && !KnownType(Byte(bytes, 0))) {
        return TlsFrame::Malformed;
    }
    if (bytes.size() >= 2 && Byte(bytes, 1) != 3) {
        return TlsFrame::Malformed;
    }
    if (bytes.size() < TlsRecordHeaderBytes) {
        return TlsFrame::NeedMore;
    }
    // The length is big-endian: 0x01 0x2C is 300. It is checked before waiting for the body, so an
    // oversized claim is refused at once.
    const std::size_t body = (std::size_t{Byte(bytes, 3)} << 8) | Byte(bytes, 4);
    if (body == 0 || body > TlsMaxRecordBody) {
        return TlsFrame::Malformed;
    }
    if (bytes.size() < TlsRecordHeaderBytes + body) {
        return TlsFrame::NeedMore;
    }
    // Written only for a whole record; on the other results the caller's value stays as it was.
    recordBytesOut = TlsRecordHeaderBytes + body;
    return TlsFrame::Record;
}

bool StartsLikeTls(std::string_view bytes) {
    if (bytes.size() < 3) {
        return false;
    }
    const uint8_t type = Byte(bytes, 0);
    // Stricter than the framing check: only the two types a server's first answer can plausibly
    // have, and a minor version of at most 4.
    return (type == static_cast<uint8_t>(TlsContentType::Handshake) ||
            type == static_cast<uint8_t>(TlsContentType::Alert)) &&
           Byte(bytes, 1) == 3 && Byte(bytes, 2) <= 4;
}

// Builds the message from the inside out, because each layer starts with the length of what it
// holds. The extensions take 32 bytes, the body 89, the handshake message 93.
std::string TlsProbeHello() {
    auto u16 = [](std::string& out, std::size_t v) {
        out.push_back(static_cast<char>((v >> 8) & 0xFF));
        out.push_back(static_cast<char>(v & 0xFF));
    };
    std::string body;
    u16(body, 0x0303);        // TLS 1.2
    body.append(32, '\x5a');  // the random: nothing is agreed on with it
    body.push_back(0);        // no session
    const uint16_t suites[] = {0xC02F, 0xC030, 0xC02B, 0xC02C, 0x009C, 0x009D, 0x002F, 0x0035};
    // sizeof counts bytes, which is what this field wants: 8 suites give 16.
    u16(body, sizeof suites);
    for (uint16_t suite : suites) {
        u16(body, suite);
    }
    body.append("\x01\x00", 2);  // no compression
    std::string extensions;
    u16(extensions, 0x000A);  // supported groups: x25519, P-256, P-384
    // The explicit length keeps the zero bytes; without it the literal would end at the first one.
    // The same holds for the other literals here.
    extensions.append(std::string("\x00\x08\x00\x06\x00\x1d\x00\x17\x00\x18", 10));
    u16(extensions, 0x000B);  // point formats: uncompressed
    extensions.append(std::string("\x00\x02\x01\x00", 4));
    u16(extensions, 0x000D);  // signature algorithms
    extensions.append(std::string("\x00\x0a\x00\x08\x04\x01\x05\x01\x04\x03\x08\x04", 12));
    u16(body, extensions.size());
    body += extensions;
    std::string handshake;
    handshake.push_back(1);  // ClientHello
    // The length has three bytes; the top one is zero because the body is far below 65536.
    handshake.push_back(0);
    u16(handshake, body.size());
    handshake += body;
    std::string record("\x16\x03\x01", 3);
    u16(record, handshake.size());
    return record + handshake;
}

// Takes no more than there is room for. The caller must offer the untaken rest again after
// consuming a record, or those bytes are lost.
std::size_t TlsRecordReader::Append(std::string_view data) {
    const std::size_t taken = std::min(data.size(), Room());
    bytes.append(data.data(), taken);
    return taken;
}

TlsFrame TlsRecordReader::Front(std::string_view& recordOut) const {
    std::size_t size = 0;
    const TlsFrame frame = FrameTlsRecord(bytes, size);
    if (frame == TlsFrame::Record) {
        // The view points into the reader's own buffer, so it must not be used after the next
        // Append or Consume.
        recordOut = std::string_view(bytes).substr(0, size);
    }
    return frame;
}

void TlsRecordReader::Consume(std::size_t n) {
    bytes.erase(0, std::min(n, bytes.size()));
}

// Expects one record with its header, as Front hands it out. Once encrypted is set nothing further
// is read, so alerts after that point go unseen.
void TlsHandshakeWatch::See(std::string_view record) {
    if (encrypted || record.size() < TlsRecordHeaderBytes) {
        return;
    }
    const uint8_t type = Byte(record, 0);
    const std::string_view body = record.substr(TlsRecordHeaderBytes);
    // Later records are ciphertext and would parse as nonsense, so an unfinished message is
    // dropped too.
    if (type == static_cast<uint8_t>(TlsContentType::ChangeCipherSpec)) {
        encrypted = true;
        messages.clear();
    } else if (type == static_cast<uint8_t>(TlsContentType::Alert)) {
        // A plain alert is two bytes, level and description; the description is kept.
        if (body.size() == 2) {
            alert = Byte(body, 1);
        }
    } else if (type == static_cast<uint8_t>(TlsContentType::Handshake)) {
        if (messages.size() + body.size() > MaxHandshakeBytes) {
            encrypted = true;  // more than any handshake needs: stop reading it
            messages.clear();
            return;
        }
        // Bodies are joined because a message may span several records and one record may hold
        // several messages.
        messages.append(body);
        TakeMessages();
    }
}

void TlsHandshakeWatch::TakeMessages() {
    std::size_t at = 0;
    while (messages.size() - at >= HandshakeHeaderBytes) {
        // A 24-bit big-endian length after the type byte: 00 01 02 is 258.
        const std::size_t length = (std::size_t{Byte(messages, at + 1)} << 16) |
                                   (std::size_t{Byte(messages, at + 2)} << 8) |
                                   Byte(messages, at + 3);
        if (length > MaxHandshakeBytes) {
            encrypted = true;
            messages.clear();
            return;
        }
        // An incomplete message stays in the buffer for the next record. Subtracting cannot wrap,
        // as the loop condition guarantees the header is there.
        if (messages.size() - at - HandshakeHeaderBytes < length) {
            break;
        }
        if (Byte(messages, at) == CertificateRequestMessage) {
            certificateRequested = true;
        }
        at += HandshakeHeaderBytes + length;
    }
    messages.erase(0, at);
}
