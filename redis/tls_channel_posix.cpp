// The portable build has no system TLS to call: every Start is refused, in so many words,
// rather than a link that pretends.
#include "redis/tls_channel.h"

struct TlsChannel::Session {};
struct TlsChannel::Kept {};

TlsChannel::TlsChannel(TlsOptions options) : options(std::move(options)) {}

TlsChannel::~TlsChannel() = default;

std::optional<TlsStartError> TlsChannel::Start(TcpSocket&, const std::string&, int32_t) {
    TlsRefusal refusal;
    refusal.kind = TlsRefusalKind::NoTls;
    refusal.detail = "this build has no TLS (only the Windows build speaks TLS)";
    return TlsStartError{refusal, {}};
}

std::optional<SocketError> TlsChannel::SendAll(TcpSocket&, std::string_view, int32_t) {
    return SocketError{SocketFailure::Closed, "send: this build has no TLS"};
}

SocketReceived TlsChannel::Receive(TcpSocket&, char*, std::size_t, int32_t) {
    return {0, SocketError{SocketFailure::Closed, "receive: this build has no TLS"}};
}

void TlsChannel::End() {}
