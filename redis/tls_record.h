// The TLS record layer's framing, as the link reads it from the server: records of a
// 5-byte header (content type, version, length) and a body of at most 2^14 + 2048 bytes,
// the most TLS lets a ciphertext be. The channel hands the system's TLS one whole record
// at a time, so what the server sends is framed and bounded here first: a header of any
// other shape ends the link before any byte of it reaches the decryption.
//
// TlsHandshakeWatch reads the plaintext part of the server's handshake (TLS 1.2 sends it
// in the clear up to its ChangeCipherSpec) for what the system's TLS does not tell in its
// own words: whether the server asked for a client certificate, and the alert with which
// it ended the handshake.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::size_t TlsRecordHeaderBytes = 5;
inline constexpr std::size_t TlsMaxRecordBody = 16384 + 2048;
inline constexpr std::size_t TlsMaxRecordBytes = TlsRecordHeaderBytes + TlsMaxRecordBody;

enum class TlsContentType : uint8_t {
    ChangeCipherSpec = 20,
    Alert = 21,
    Handshake = 22,
    ApplicationData = 23,
    Heartbeat = 24,
};

enum class TlsFrame {
    NeedMore,   // the record at the front is not whole yet
    Record,     // a whole record is at the front
    Malformed,  // the front is no TLS record (another protocol, or damage)
};

// Frames the record at the start of bytes; recordBytesOut is its whole size (header and
// body) when Record.
TlsFrame FrameTlsRecord(std::string_view bytes, std::size_t& recordBytesOut);

// Whether the first bytes a server sent start like a TLS record (a handshake or an
// alert record of version 3.x): a server that speaks TLS answering a plain client.
bool StartsLikeTls(std::string_view bytes);

// A TLS 1.2 ClientHello of its own, to ask a server that closed a plain link without a
// word whether it speaks TLS: any TLS server answers it with a record (its hello, or an
// alert), which StartsLikeTls recognises; nothing of ours is in it.
std::string TlsProbeHello();

// The bytes received from the server and not yet taken, at most Capacity: room for one
// largest record and one read beyond it.
class TlsRecordReader {
  public:
    static constexpr std::size_t Capacity = 2 * TlsMaxRecordBytes;

    // How many bytes Append may take now (0 while a whole record waits at the front and
    // the rest fill the buffer).
    std::size_t Room() const { return Capacity - bytes.size(); }
    // Appends at most Room() bytes of data; returns how many it took.
    std::size_t Append(std::string_view data);
    // The record at the front, when whole: recordOut views it (header and body) until the
    // next call that changes the reader.
    TlsFrame Front(std::string_view& recordOut) const;
    // Drops n bytes from the front (at most what it holds).
    void Consume(std::size_t n);
    // Everything held, whole records and the start of the next.
    std::string_view Held() const { return bytes; }
    void Clear() { bytes.clear(); }

  private:
    std::string bytes;
};

class TlsHandshakeWatch {
  public:
    static constexpr std::size_t MaxHandshakeBytes = 64 * 1024;

    // One whole record from the server, in order.
    void See(std::string_view record);
    bool CertificateRequested() const { return certificateRequested; }
    // The description of the plaintext alert the server sent, if one came.
    std::optional<uint8_t> Alert() const { return alert; }

  private:
    void TakeMessages();

    bool encrypted = false;  // after the server's ChangeCipherSpec nothing more is read
    bool certificateRequested = false;
    std::optional<uint8_t> alert;
    std::string messages;  // handshake bytes not yet taken, at most MaxHandshakeBytes
};
