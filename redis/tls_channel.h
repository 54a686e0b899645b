// TlsChannel: TLS over an already connected TcpSocket, with the system's own TLS (Schannel
// on Windows, which Wine backs with GnuTLS). It reads and writes through the socket, so
// the socket's deadlines and its Interrupt() hold for the handshake and every record.
// Start() runs the handshake and proves the server's certificate (its chain to the CA
// file or the system's roots, its dates, and its name by the rule of tls_names.h) before
// it returns, so that nothing of the caller's is sent to an unproven server. What the
// server sends is framed and bounded by tls_record.h before the system's TLS sees it.
//
// What does not change between connections (the CA file's chain engine, the client
// certificate's credentials) is made on the first Start and kept for the next ones: make
// one channel per settings and Start it on each new connection. One implementation per
// platform; a build without TLS (the portable one) refuses every Start with NoTls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "redis/tls_refusal.h"
#include "util/tcp_socket.h"

struct TlsOptions {
    std::string serverName;  // the name the certificate must hold; empty: the host
    std::string caFile;      // a PEM file of the CAs to trust alone; empty: the system's roots
    std::string clientCert;  // a PFX file of our certificate and key; empty: none
    std::string clientCertPassword;

    bool operator==(const TlsOptions&) const = default;
};

// A failed Start: a refusal (retrying cannot help until the settings change), or the link
// lost on the way (try again later), with the socket's words.
struct TlsStartError {
    std::optional<TlsRefusal> refusal;
    std::string text;  // for a lost link
};

class TlsChannel {
  public:
    explicit TlsChannel(TlsOptions options);
    ~TlsChannel();
    TlsChannel(const TlsChannel&) = delete;
    TlsChannel& operator=(const TlsChannel&) = delete;

    const TlsOptions& Options() const { return options; }

    // Runs the handshake over socket, connected to host and with nothing sent on it yet,
    // and proves the certificate, within timeoutMs. None when the channel may carry the
    // caller's bytes. Ends an earlier session first.
    std::optional<TlsStartError> Start(TcpSocket& socket, const std::string& host,
                                       int32_t timeoutMs);
    // Encrypts and sends all of bytes within timeoutMs. REQUIRES: a successful Start.
    std::optional<SocketError> SendAll(TcpSocket& socket, std::string_view bytes,
                                       int32_t timeoutMs);
    // Receives decrypted bytes, up to size, waiting up to timeoutMs for the first. The
    // server's close_notify and any record the framing refuses end the link (Closed).
    SocketReceived Receive(TcpSocket& socket, char* buffer, std::size_t size, int32_t timeoutMs);
    // Forgets the session (the socket was closed); the kept credentials stay.
    void End();

    struct Session;  // the platform's handshake and record state
    struct Kept;     // the platform's credentials and chain engine

  private:
    TlsOptions options;
    std::unique_ptr<Session> session;
    std::unique_ptr<Kept> kept;
};
