// The TLS channel with Schannel (secur32): the handshake over the socket, then records
// each way. The credentials ask for manual validation: the server's certificate is
// checked by tls_certificate_win.h before Start returns.
#include <algorithm>
#include <chrono>

#include "redis/tls_certificate_win.h"
#include "redis/tls_channel.h"
#include "redis/tls_credentials_win.h"
#include "redis/tls_record.h"

namespace {

using Clock = std::chrono::steady_clock;

// Size of the stack buffer for one read from the socket; each read is also limited to the room
// left in the record reader.
constexpr std::size_t ReceiveChunk = 64 * 1024;
// TLS alerts that tell why the server ended the handshake.
constexpr uint8_t AlertHandshakeFailure = 40;
// With AlertUnknownCa this marks a range: alerts 42 to 48 are read as complaints about our
// certificate, once the server has asked for one.
constexpr uint8_t AlertBadCertificate = 42;
constexpr uint8_t AlertUnknownCa = 48;
// TLS 1.3's alert for a client that sent no certificate. It counts as a request for one even when
// the watch saw none.
constexpr uint8_t AlertCertificateRequired = 116;
// A plain Redis reads the handshake as the start of a command and waits for its end.
constexpr const char* NoAnswerText =
    "no answer to the TLS handshake in time: the server may not speak TLS (is the port its "
    "plain port? Redis speaks TLS on its tls-port)";

// Time left until the deadline in whole milliseconds, 0 once it has passed. A remainder under 1 ms
// also gives 0.
int32_t LeftMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int32_t>(std::min<long long>(left, INT32_MAX)) : 0;
}

}  // namespace

// Lives apart from Session, so End() and a new Start leave the credentials and the chain engine in
// place.
struct TlsChannel::Kept : TlsCredentials {};

// Owns one Schannel context and the buffers around it. Copying is barred because two copies would
// delete the same context handle.
struct TlsChannel::Session {
    CtxtHandle context{};
    bool haveContext = false;
    SecPkgContext_StreamSizes sizes{};
    TlsRecordReader incoming;
    std::string plain;  // decrypted and not yet taken, from plainAt on
    std::size_t plainAt = 0;
    // Decryption leaves the plaintext inside this buffer, so it must stay unchanged until the
    // plaintext has been copied to plain.
    std::string record;  // the record being decrypted (in place)
    // Kept between sends so that its memory can be reused.
    std::string outgoing;

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session() {
        if (haveContext) {
            DeleteSecurityContext(&context);
        }
    }
};

namespace {

// Used for every handshake call, the later ones in Receive included. ISC_REQ_ALLOCATE_MEMORY lets
// Schannel allocate the output token, which is why SendToken frees it.
// ISC_REQ_MANUAL_CRED_VALIDATION leaves the server's certificate to CheckServerCertificate.
constexpr DWORD ContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                               ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                               ISC_REQ_EXTENDED_ERROR | ISC_REQ_MANUAL_CRED_VALIDATION;

// Sends what a handshake call wrote, and frees it.
std::optional<SocketError> SendToken(TcpSocket& socket, SecBuffer& token,
                                     Clock::time_point deadline) {
    std::optional<SocketError> failed;
    if (token.pvBuffer != nullptr) {
        if (token.cbBuffer > 0) {
            // At least 1 ms is allowed even when the deadline has just passed. The token is freed
            // whether or not the send worked.
            failed = socket.SendAll(
                std::string_view(static_cast<const char*>(token.pvBuffer), token.cbBuffer),
                std::max<int32_t>(LeftMs(deadline), 1));
        }
        FreeContextBuffer(token.pvBuffer);
        token.pvBuffer = nullptr;
    }
    return failed;
}

}  // namespace

TlsChannel::TlsChannel(TlsOptions options) : options(std::move(options)) {}

TlsChannel::~TlsChannel() = default;

void TlsChannel::End() {
    session.reset();
}

// Builds the session in a local object and stores it in the member only at the very end. On any
// earlier return the local one is destroyed with its context, the member stays empty, and SendAll
// and Receive answer "not connected".
std::optional<TlsStartError> TlsChannel::Start(TcpSocket& socket, const std::string& host,
                                               int32_t timeoutMs) {
    End();
    if (!kept) {
        kept = std::make_unique<Kept>();
        // Credentials that could not be made are dropped again, so the next Start tries afresh.
        // This work is done before the deadline is set and does not use up timeoutMs.
        if (std::optional<TlsRefusal> refused = kept->Make(options)) {
            kept.reset();
            return TlsStartError{refused, {}};
        }
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The same name goes to the handshake as its target name and to the certificate check, so the
    // server is asked for the name it must prove.
    const std::string name = options.serverName.empty() ? host : options.serverName;
    auto s = std::make_unique<Session>();
    TlsHandshakeWatch watch;
    bool heard = false;       // the server sent a byte
    std::size_t watched = 0;  // bytes of s->incoming the watch has seen
    const bool ownCert = kept->HasClientCert();
    auto lost = [](std::string text) { return TlsStartError{std::nullopt, std::move(text)}; };
    // Why the handshake ended, from what the server's plaintext said.
    auto ended = [&](const std::string& what) -> TlsStartError {
        // A link that ended without a single byte from the server is taken as a server that does
        // not speak TLS.
        if (!heard) {
            return TlsStartError{RefusalOf(TlsRefusalKind::NotTls), {}};
        }
        const std::optional<uint8_t> alert = watch.Alert();
        if (watch.CertificateRequested() || alert == AlertCertificateRequired) {
            if (!ownCert) {
                return TlsStartError{RefusalOf(TlsRefusalKind::ClientCertAsked), {}};
            }
            // When no alert was seen, the empty optional compares below every number, so the range
            // test fails. With our certificate sent and asked for, alert 40 or 45 gives
            // ClientCertRefused, while alert 70 falls through to HandshakeFailed with its number
            // in the text.
            if (alert == AlertHandshakeFailure || alert == AlertCertificateRequired ||
                (alert >= AlertBadCertificate && alert <= AlertUnknownCa)) {
                return TlsStartError{RefusalOf(TlsRefusalKind::ClientCertRefused), {}};
            }
        }
        TlsRefusal r = RefusalOf(TlsRefusalKind::HandshakeFailed);
        r.detail = what + (alert ? ", the server's alert " + std::to_string(*alert) : "");
        return TlsStartError{r, {}};
    };

    SecBuffer outToken{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc out{SECBUFFER_VERSION, 1, &outToken};
    DWORD got = 0;
    // The first call has no context and no input. It creates the context and writes the client's
    // opening message to outToken. SEC_I_CONTINUE_NEEDED is the only good outcome, since the
    // server has not spoken yet.
    SECURITY_STATUS status = InitializeSecurityContextA(
        kept->Handle(), nullptr, const_cast<char*>(name.c_str()), ContextFlags, 0, 0, nullptr, 0,
        &s->context, &out, &got, nullptr);
    if (status != SEC_I_CONTINUE_NEEDED) {
        TlsRefusal r = RefusalOf(TlsRefusalKind::NoTls);
        r.detail = "this system's TLS could not start a handshake (Schannel said " +
                   SystemCodeText(status) +
                   "; under Wine, install GnuTLS: the package libgnutls30)";
        return TlsStartError{r, {}};
    }
    // Set only now, because the destructor deletes the context whenever this is true.
    s->haveContext = true;
    if (std::optional<SocketError> failed = SendToken(socket, outToken, deadline)) {
        return lost(failed->text);
    }
    std::string input;
    char chunk[ReceiveChunk];
    // Each pass measures the whole records held, hands them to Schannel, sends its answer, and
    // reads from the socket only if more bytes are needed.
    for (;;) {
        // The whole records received so far, each seen by the watch once.
        std::size_t whole = 0;
        std::string_view held = s->incoming.Held();
        for (;;) {
            std::size_t size = 0;
            const TlsFrame frame = FrameTlsRecord(held.substr(whole), size);
            if (frame == TlsFrame::Malformed) {
                return heard && whole > 0 ? ended("the server sent a record that is not TLS")
                                          : TlsStartError{RefusalOf(TlsRefusalKind::NotTls), {}};
            }
            if (frame == TlsFrame::NeedMore) {
                break;
            }
            // Records can be held over several passes, so watched keeps the watch from seeing one
            // twice. With records of 100 and 50 bytes both seen, watched is 150; if Schannel takes
            // only the first, it drops to 50 and the remaining record, now at offset 0, is skipped
            // here.
            if (whole >= watched) {
                watch.See(held.substr(whole, size));
                watched = whole + size;
            }
            whole += size;
        }
        bool needMore = whole == 0;
        if (!needMore) {
            // Schannel takes a writable buffer, so it gets a copy; the bytes in incoming stay
            // until it is known how many were used.
            input.assign(held.data(), whole);
            SecBuffer inBuffers[2] = {
                {static_cast<unsigned long>(input.size()), SECBUFFER_TOKEN, input.data()},
                {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc in{SECBUFFER_VERSION, 2, inBuffers};
            // Cleared before each call because Schannel allocates a new token each time.
            outToken = SecBuffer{0, SECBUFFER_TOKEN, nullptr};
            status = InitializeSecurityContextA(kept->Handle(), &s->context, nullptr, ContextFlags,
                                                0, 0, &in, 0, nullptr, &out, &got, nullptr);
            // Sent before status is judged, since a failing call may also leave a token, such as
            // an alert that tells the server why.
            std::optional<SocketError> sendFailed = SendToken(socket, outToken, deadline);
            // Nothing is consumed in this case: the same bytes are offered again together with
            // whatever arrives next.
            if (status == SEC_E_INCOMPLETE_MESSAGE) {
                needMore = true;
            } else {
                // SECBUFFER_EXTRA gives the number of bytes at the end of the input that were not
                // used. With 150 bytes in and 50 extra, 100 are consumed. The min keeps the
                // subtraction from wrapping below zero.
                const std::size_t extra =
                    inBuffers[1].BufferType == SECBUFFER_EXTRA ? inBuffers[1].cbBuffer : 0;
                const std::size_t used = input.size() - std::min<std::size_t>(extra, input.size());
                s->incoming.Consume(used);
                watched -= std::min(watched, used);
                // Bytes beyond the handshake stay in incoming, where Receive finds them as its
                // first records.
                if (status == SEC_E_OK) {
                    break;
                }
                // Schannel's way of saying that the server wants a client certificate and the
                // credentials have none to offer.
                if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
                    return TlsStartError{RefusalOf(TlsRefusalKind::ClientCertAsked), {}};
                }
                if (status != SEC_I_CONTINUE_NEEDED) {
                    return ended("Schannel said " + SystemCodeText(status));
                }
                // Looked at after Schannel's own verdict, so a handshake that Schannel refused is
                // reported with its status and not as a lost link.
                if (sendFailed) {
                    return lost(sendFailed->text);
                }
                // Unused bytes are processed before the socket is read again. The server may be
                // waiting for our reply to them, and a read would then only run into the deadline.
                needMore = extra == 0;
            }
        }
        if (needMore) {
            const int32_t left = LeftMs(deadline);
            // Before the first byte the text suggests a plain port; after it, the server has
            // spoken and a plain time-out is reported.
            if (left == 0) {
                return lost(heard ? "the TLS handshake: no answer in time" : NoAnswerText);
            }
            const std::size_t room = std::min(s->incoming.Room(), sizeof chunk);
            const SocketReceived r = socket.Receive(chunk, room, left);
            if (r.error) {
                // An interruption comes from our side, so it says nothing about the server and is
                // passed on in the socket's words.
                if (r.error->failure == SocketFailure::Interrupted) {
                    return lost(r.error->text);
                }
                if (r.error->failure == SocketFailure::TimedOut) {
                    return lost(heard ? "the TLS handshake: no answer in time" : NoAnswerText);
                }
                // A server often refuses a handshake by closing the link, so these two failures go
                // through ended, which looks for an alert or a certificate request. Other failures
                // count as a lost link, which may be retried.
                return r.error->failure == SocketFailure::Closed ||
                               r.error->failure == SocketFailure::Failed
                           ? ended("the server closed the connection")
                           : lost(r.error->text);
            }
            heard = true;
            s->incoming.Append(std::string_view(chunk, r.bytes));
        }
    }
    // SendAll depends on these sizes. A maximum message of 0 would leave its loop cutting off 0
    // bytes for ever, so it is refused here.
    if (QueryContextAttributesA(&s->context, SECPKG_ATTR_STREAM_SIZES, &s->sizes) != SEC_E_OK ||
        s->sizes.cbMaximumMessage == 0) {
        TlsRefusal r = RefusalOf(TlsRefusalKind::HandshakeFailed);
        r.detail = "the system's TLS gave no record sizes";
        return TlsStartError{r, {}};
    }
    PCCERT_CONTEXT cert = nullptr;
    // The query hands over a certificate context that must be freed. That happens right after the
    // check, before its result is acted on, so both outcomes free it.
    if (QueryContextAttributesA(&s->context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) != SEC_E_OK ||
        cert == nullptr) {
        TlsRefusal r = RefusalOf(TlsRefusalKind::HandshakeFailed);
        r.detail = "the server showed no certificate";
        return TlsStartError{r, {}};
    }
    std::optional<TlsRefusal> refused =
        CheckServerCertificate(cert, kept->Engine(), options.caFile, name);
    CertFreeCertificateContext(cert);
    if (refused) {
        return TlsStartError{refused, {}};
    }
    // From here on the channel may carry the caller's bytes: the handshake is finished and the
    // certificate has passed.
    session = std::move(s);
    return std::nullopt;
}

// Cuts bytes into records of at most cbMaximumMessage, encrypts them one behind the other in
// outgoing, and sends them together. With a maximum of 16384, 40000 bytes become records of 16384,
// 16384 and 7232. If a record cannot be made, the call returns before anything is sent.
std::optional<SocketError> TlsChannel::SendAll(TcpSocket& socket, std::string_view bytes,
                                               int32_t timeoutMs) {
    if (!session) {
        return SocketError{SocketFailure::Closed, "send: not connected"};
    }
    Session& s = *session;
    const SecPkgContext_StreamSizes& z = s.sizes;
    s.outgoing.clear();
    while (!bytes.empty()) {
        const std::size_t n = std::min<std::size_t>(bytes.size(), z.cbMaximumMessage);
        const std::size_t at = s.outgoing.size();
        s.outgoing.resize(at + z.cbHeader + n + z.cbTrailer);
        // Taken after the resize, which may have moved the buffer.
        char* record = s.outgoing.data() + at;
        std::copy_n(bytes.data(), n, record + z.cbHeader);
        // Header, data and trailer must lie next to each other in this order, because the text is
        // encrypted in place and the three together form the record.
        SecBuffer buffers[4] = {
            {z.cbHeader, SECBUFFER_STREAM_HEADER, record},
            {static_cast<unsigned long>(n), SECBUFFER_DATA, record + z.cbHeader},
            {z.cbTrailer, SECBUFFER_STREAM_TRAILER, record + z.cbHeader + n},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = EncryptMessage(&s.context, 0, &desc, 0);
        if (status != SEC_E_OK) {
            return SocketError{SocketFailure::Failed, "send: the TLS record could not be made (" +
                                                          SystemCodeText(status) + ")"};
        }
        // The trailer may come out shorter than its room.
        s.outgoing.resize(at + buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
        bytes.remove_prefix(n);
    }
    return socket.SendAll(s.outgoing, timeoutMs);
}

// Serves bytes from the nearest place that has them: plaintext left from an earlier call, then a
// whole record already received, then the socket. Every path that makes progress goes back to the
// top of the loop, so the plaintext is handed out in one place.
SocketReceived TlsChannel::Receive(TcpSocket& socket, char* buffer, std::size_t size,
                                   int32_t timeoutMs) {
    if (!session) {
        return {0, SocketError{SocketFailure::Closed, "receive: not connected"}};
    }
    Session& s = *session;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char chunk[ReceiveChunk];
    for (;;) {
        if (s.plainAt < s.plain.size()) {
            // If the caller's buffer is smaller than the plaintext, the rest waits in plain for
            // the next call, which then needs neither socket nor decryption.
            const std::size_t n = std::min(size, s.plain.size() - s.plainAt);
            std::copy_n(s.plain.data() + s.plainAt, n, buffer);
            s.plainAt += n;
            return {n, std::nullopt};
        }
        std::string_view front;
        const TlsFrame frame = s.incoming.Front(front);
        if (frame == TlsFrame::Malformed) {
            return {0, SocketError{SocketFailure::Closed,
                                   "receive: the server sent a record that is not TLS"}};
        }
        if (frame == TlsFrame::Record) {
            // Copied out because DecryptMessage overwrites its input; the record can then be
            // consumed from incoming at once.
            s.record.assign(front);
            s.incoming.Consume(front.size());
            // The first buffer holds the record. The three empty ones are filled by Schannel with
            // the places of header, plaintext, trailer and any extra bytes, so the results are
            // found by type and not by position.
            SecBuffer buffers[4] = {
                {static_cast<unsigned long>(s.record.size()), SECBUFFER_DATA, s.record.data()},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
            const SECURITY_STATUS status = DecryptMessage(&s.context, &desc, 0, nullptr);
            // Schannel's status for the server's close_notify, the orderly end of a TLS session.
            if (status == SEC_I_CONTEXT_EXPIRED) {
                return {0, SocketError{SocketFailure::Closed,
                                       "receive: the server closed the TLS link"}};
            }
            if (status == SEC_I_RENEGOTIATE) {
                // A TLS 1.3 ticket or key update: the context takes the handshake bytes the
                // record held (its extra buffer) through a handshake call.
                std::string handshake;
                // The extra buffer does not own its bytes, so they are copied before the handshake
                // call is made.
                for (const SecBuffer& b : buffers) {
                    if (b.BufferType == SECBUFFER_EXTRA && b.pvBuffer != nullptr) {
                        handshake.assign(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
                    }
                }
                SecBuffer inBuffers[2] = {
                    {static_cast<unsigned long>(handshake.size()),
                     static_cast<unsigned long>(handshake.empty() ? SECBUFFER_EMPTY
                                                                  : SECBUFFER_TOKEN),
                     handshake.empty() ? nullptr : handshake.data()},
                    {0, SECBUFFER_EMPTY, nullptr}};
                SecBufferDesc in{SECBUFFER_VERSION, 2, inBuffers};
                SecBuffer token{0, SECBUFFER_TOKEN, nullptr};
                SecBufferDesc out{SECBUFFER_VERSION, 1, &token};
                DWORD got = 0;
                const SECURITY_STATUS taken =
                    InitializeSecurityContextA(kept->Handle(), &s.context, nullptr, ContextFlags, 0,
                                               0, &in, 0, nullptr, &out, &got, nullptr);
                // The handshake call may produce an answer for the server, which is sent within
                // the time left for this Receive.
                if (std::optional<SocketError> failed = SendToken(socket, token, deadline)) {
                    return {0, failed};
                }
                if (FAILED(taken)) {
                    return {0, SocketError{SocketFailure::Closed,
                                           "receive: the server's TLS renegotiation failed (" +
                                               SystemCodeText(taken) + ")"}};
                }
                // This record gave the caller no data, so the wait goes on with the same deadline.
                continue;
            }
            if (status != SEC_E_OK) {
                return {0, SocketError{SocketFailure::Closed,
                                       "receive: a TLS record could not be read (" +
                                           SystemCodeText(status) + ")"}};
            }
            // Reset before the search, so a record without plaintext leaves plain empty. The loop
            // then fetches the next record and the caller is not given a result of 0 bytes.
            s.plain.clear();
            s.plainAt = 0;
            for (const SecBuffer& b : buffers) {
                if (b.BufferType == SECBUFFER_DATA && b.pvBuffer != nullptr) {
                    s.plain.assign(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
                }
            }
            continue;
        }
        // The time left is worked out anew for each read, because one record may arrive in several
        // pieces. All the pieces together share timeoutMs.
        const int32_t left = LeftMs(deadline);
        const std::size_t room = std::min(s.incoming.Room(), sizeof chunk);
        const SocketReceived got = socket.Receive(chunk, room, std::max<int32_t>(left, 0));
        if (got.error) {
            return got;
        }
        s.incoming.Append(std::string_view(chunk, got.bytes));
    }
}
