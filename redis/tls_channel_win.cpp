// The TLS channel with Schannel (secur32) and the certificate checks with the CryptoAPI
// (crypt32). The checks are made here and not left to Schannel (the credentials ask for
// manual validation): the chain to the CA file alone needs an engine of its own, Wine's
// policy check does not match an IP address in subjectAltName, and neither has words for
// what it refuses.
#include "util/win32.h"

#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "redis/tls_channel.h"
#include "redis/tls_names.h"
#include "redis/tls_record.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t MaxFileBytes = 1 << 20;  // a CA file or a PFX is far smaller
constexpr std::size_t ReceiveChunk = 64 * 1024;
// Wine's CertCreateCertificateChainEngine takes the configuration without the Windows 8
// field (dwExclusiveFlags) only; a smaller one would silently leave hExclusiveRoot out.
constexpr DWORD ChainConfigBytesWithoutWin8Field = 80;
// TLS alerts that tell why the server ended the handshake.
constexpr uint8_t AlertHandshakeFailure = 40;
constexpr uint8_t AlertBadCertificate = 42;
constexpr uint8_t AlertUnknownCa = 48;
constexpr uint8_t AlertCertificateRequired = 116;
// A plain Redis reads the handshake as the start of a command and waits for its end.
constexpr const char* NoAnswerText =
    "no answer to the TLS handshake in time: the server may not speak TLS (is the port its "
    "plain port? Redis speaks TLS on its tls-port)";

int32_t LeftMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int32_t>(std::min<long long>(left, INT32_MAX)) : 0;
}

std::string Hex(long code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(code));
    return text;
}

TlsRefusal Refusal(TlsRefusalKind kind) {
    TlsRefusal r;
    r.kind = kind;
    return r;
}

TlsRefusal FileRefusal(TlsRefusalKind kind, const std::string& file, std::string detail) {
    TlsRefusal r = Refusal(kind);
    r.file = file;
    r.detail = std::move(detail);
    return r;
}

// The file's bytes, or none when it cannot be opened or is larger than any such file.
std::optional<std::string> ReadSmallFile(const std::string& path, std::string& whyOut) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        whyOut = "it cannot be opened";
        return std::nullopt;
    }
    std::string bytes;
    char chunk[4096];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > MaxFileBytes) {
            whyOut = "it is larger than 1 MB";
            return std::nullopt;
        }
    }
    return bytes;
}

std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        return {};
    }
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    }
    return wide;
}

std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; text != nullptr && *text != L'\0' && out.size() < 1024; ++text) {
        out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    }
    return out;
}

std::string DateOf(const FILETIME& time) {
    SYSTEMTIME s{};
    if (!FileTimeToSystemTime(&time, &s)) {
        return "an unreadable date";
    }
    return TlsDateText(s.wYear, s.wMonth, s.wDay);
}

}  // namespace

struct TlsChannel::Kept {
    CredHandle credentials{};
    bool haveCredentials = false;
    HCERTSTORE caStore = nullptr;
    HCERTCHAINENGINE engine = nullptr;  // none: the system's roots
    HCERTSTORE pfxStore = nullptr;
    PCCERT_CONTEXT clientCert = nullptr;

    Kept() = default;
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    ~Kept() {
        if (haveCredentials) {
            FreeCredentialsHandle(&credentials);
        }
        if (engine != nullptr) {
            CertFreeCertificateChainEngine(engine);
        }
        if (clientCert != nullptr) {
            CertFreeCertificateContext(clientCert);
        }
        if (pfxStore != nullptr) {
            CertCloseStore(pfxStore, 0);
        }
        if (caStore != nullptr) {
            CertCloseStore(caStore, 0);
        }
    }

    std::optional<TlsRefusal> Make(const TlsOptions& options);

  private:
    std::optional<TlsRefusal> LoadCaFile(const std::string& path);
    std::optional<TlsRefusal> LoadPfx(const std::string& path, const std::string& password);
    std::optional<TlsRefusal> AcquireCredentials();
};

std::optional<TlsRefusal> TlsChannel::Kept::LoadCaFile(const std::string& path) {
    std::string why;
    const std::optional<std::string> text = ReadSmallFile(path, why);
    if (!text) {
        return FileRefusal(TlsRefusalKind::CaFileUnreadable, path, why);
    }
    caStore = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (caStore == nullptr) {
        return FileRefusal(TlsRefusalKind::CaFileUnreadable, path,
                           "no certificate store: " + Hex(static_cast<long>(GetLastError())));
    }
    static constexpr std::string_view Begin = "-----BEGIN CERTIFICATE-----";
    static constexpr std::string_view End = "-----END CERTIFICATE-----";
    std::size_t added = 0;
    std::size_t at = 0;
    while ((at = text->find(Begin, at)) != std::string::npos) {
        const std::size_t end = text->find(End, at);
        if (end == std::string::npos) {
            break;
        }
        const std::string block = text->substr(at, end + End.size() - at);
        at = end + End.size();
        DWORD size = 0;
        if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
            continue;
        }
        std::string der(size, '\0');
        if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                 CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()),
                                 &size, nullptr, nullptr) &&
            CertAddEncodedCertificateToStore(caStore, X509_ASN_ENCODING,
                                             reinterpret_cast<const BYTE*>(der.data()), size,
                                             CERT_STORE_ADD_ALWAYS, nullptr)) {
            ++added;
        }
    }
    if (added == 0) {
        return FileRefusal(TlsRefusalKind::CaFileUnreadable, path, "it holds no PEM certificate");
    }
    CERT_CHAIN_ENGINE_CONFIG config{};
    config.cbSize = sizeof config;
    config.hExclusiveRoot = caStore;
    if (!CertCreateCertificateChainEngine(&config, &engine)) {
        config.cbSize = ChainConfigBytesWithoutWin8Field;
        if (!CertCreateCertificateChainEngine(&config, &engine)) {
            engine = nullptr;
            return FileRefusal(TlsRefusalKind::CaFileUnreadable, path,
                               "the system could not make a chain engine of it: " +
                                   Hex(static_cast<long>(GetLastError())));
        }
    }
    return std::nullopt;
}

std::optional<TlsRefusal> TlsChannel::Kept::LoadPfx(const std::string& path,
                                                    const std::string& password) {
    std::string why;
    std::optional<std::string> bytes = ReadSmallFile(path, why);
    if (!bytes) {
        return FileRefusal(TlsRefusalKind::PfxUnreadable, path, why);
    }
    CRYPT_DATA_BLOB blob{static_cast<DWORD>(bytes->size()), reinterpret_cast<BYTE*>(bytes->data())};
    if (!PFXIsPFXBlob(&blob)) {
        return FileRefusal(TlsRefusalKind::PfxUnreadable, path, "it is not a PFX file");
    }
    std::wstring wide = Wide(password);
    pfxStore = PFXImportCertStore(&blob, wide.c_str(), 0);
    SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
    if (pfxStore == nullptr) {
        // Wine gives no error code here: a wrong password and a damaged file look alike.
        return FileRefusal(TlsRefusalKind::PfxUnreadable, path,
                           "a wrong password, or a damaged PFX file");
    }
    PCCERT_CONTEXT found = nullptr;
    while ((found = CertEnumCertificatesInStore(pfxStore, found)) != nullptr) {
        DWORD size = 0;
        if (CertGetCertificateContextProperty(found, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) {
            clientCert = CertDuplicateCertificateContext(found);
            CertFreeCertificateContext(found);
            break;
        }
    }
    if (clientCert == nullptr) {
        return FileRefusal(TlsRefusalKind::PfxUnreadable, path,
                           "it holds no certificate with its private key");
    }
    return std::nullopt;
}

std::optional<TlsRefusal> TlsChannel::Kept::AcquireCredentials() {
    SCHANNEL_CRED cred{};
    cred.dwVersion = SCHANNEL_CRED_VERSION;
    cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    if (clientCert != nullptr) {
        cred.cCreds = 1;
        cred.paCred = &clientCert;
    }
    // TLS 1.2 and, where the system has it, 1.3; a system that refuses the pair gets 1.2.
    const DWORD protocols[] = {SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT,
                               SP_PROT_TLS1_2_CLIENT};
    SECURITY_STATUS status = SEC_E_INTERNAL_ERROR;
    for (DWORD p : protocols) {
        cred.grbitEnabledProtocols = p;
        TimeStamp expiry{};
        status = AcquireCredentialsHandleA(nullptr, const_cast<char*>(UNISP_NAME_A),
                                           SECPKG_CRED_OUTBOUND, nullptr, &cred, nullptr, nullptr,
                                           &credentials, &expiry);
        if (status == SEC_E_OK) {
            haveCredentials = true;
            return std::nullopt;
        }
    }
    TlsRefusal r = Refusal(TlsRefusalKind::NoTls);
    r.detail = "this system has no TLS to offer (Schannel said " + Hex(status) +
               "; under Wine, GnuTLS is missing: install the package libgnutls30)";
    return r;
}

std::optional<TlsRefusal> TlsChannel::Kept::Make(const TlsOptions& options) {
    if (!options.caFile.empty()) {
        if (std::optional<TlsRefusal> r = LoadCaFile(options.caFile)) {
            return r;
        }
    }
    if (!options.clientCert.empty()) {
        if (std::optional<TlsRefusal> r = LoadPfx(options.clientCert, options.clientCertPassword)) {
            return r;
        }
    }
    return AcquireCredentials();
}

struct TlsChannel::Session {
    CtxtHandle context{};
    bool haveContext = false;
    SecPkgContext_StreamSizes sizes{};
    TlsRecordReader incoming;
    std::string plain;  // decrypted and not yet taken, from plainAt on
    std::size_t plainAt = 0;
    std::string record;  // the record being decrypted (in place)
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

constexpr DWORD ContextFlags = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                               ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM |
                               ISC_REQ_EXTENDED_ERROR | ISC_REQ_MANUAL_CRED_VALIDATION;

// Sends what a handshake call wrote, and frees it.
std::optional<SocketError> SendToken(TcpSocket& socket, SecBuffer& token,
                                     Clock::time_point deadline) {
    std::optional<SocketError> failed;
    if (token.pvBuffer != nullptr) {
        if (token.cbBuffer > 0) {
            failed = socket.SendAll(
                std::string_view(static_cast<const char*>(token.pvBuffer), token.cbBuffer),
                std::max<int32_t>(LeftMs(deadline), 1));
        }
        FreeContextBuffer(token.pvBuffer);
        token.pvBuffer = nullptr;
    }
    return failed;
}

// The names the certificate holds: its subjectAltName's DNS names and IP addresses, and
// the subject's common name.
CertificateNames NamesOf(PCCERT_CONTEXT cert) {
    CertificateNames names;
    const PCERT_EXTENSION extension = CertFindExtension(
        szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension, cert->pCertInfo->rgExtension);
    CERT_ALT_NAME_INFO* info = nullptr;
    DWORD size = 0;
    if (extension != nullptr &&
        CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                            extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &info,
                            &size)) {
        for (DWORD i = 0; i < info->cAltEntry; ++i) {
            const CERT_ALT_NAME_ENTRY& entry = info->rgAltEntry[i];
            if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME) {
                names.dnsNames.push_back(Narrow(entry.pwszDNSName));
            } else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
                names.ipAddresses.emplace_back(entry.IPAddress.pbData,
                                               entry.IPAddress.pbData + entry.IPAddress.cbData);
            }
        }
        LocalFree(info);
    }
    char common[256] = {};
    CertGetNameStringA(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), common,
                       sizeof common);
    names.commonName = common;
    return names;
}

// Why the certificate cannot be trusted for name, or none: its dates, its chain to the
// engine's roots, its name.
std::optional<TlsRefusal> CheckCertificate(PCCERT_CONTEXT cert, HCERTCHAINENGINE engine,
                                           const std::string& caFile, const std::string& name) {
    const LONG time = CertVerifyTimeValidity(nullptr, cert->pCertInfo);
    if (time != 0) {
        TlsRefusal r = Refusal(time > 0 ? TlsRefusalKind::Expired : TlsRefusalKind::NotYetValid);
        r.date = DateOf(time > 0 ? cert->pCertInfo->NotAfter : cert->pCertInfo->NotBefore);
        return r;
    }
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    char* usages[] = {serverAuth};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    if (!CertGetCertificateChain(engine, cert, nullptr, cert->hCertStore, &para, 0, nullptr,
                                 &chain)) {
        TlsRefusal r = Refusal(TlsRefusalKind::HandshakeFailed);
        r.detail =
            "its certificate's chain could not be built: " + Hex(static_cast<long>(GetLastError()));
        return r;
    }
    const DWORD errors = chain->TrustStatus.dwErrorStatus &
                         ~(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION |
                           CERT_TRUST_IS_NOT_TIME_NESTED);
    CertFreeCertificateChain(chain);
    if ((errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) != 0) {
        TlsRefusal r = Refusal(TlsRefusalKind::OtherCa);
        r.caFile = caFile;
        return r;
    }
    if ((errors & CERT_TRUST_IS_NOT_TIME_VALID) != 0) {
        TlsRefusal r = Refusal(TlsRefusalKind::HandshakeFailed);
        r.detail = "a CA certificate of its chain is out of its dates";
        return r;
    }
    if (errors != 0) {
        TlsRefusal r = Refusal(TlsRefusalKind::HandshakeFailed);
        r.detail = "its certificate's chain is not valid (trust status " +
                   Hex(static_cast<long>(errors)) + ")";
        return r;
    }
    const CertificateNames names = NamesOf(cert);
    if (!CertificateHoldsName(names, name)) {
        TlsRefusal r = Refusal(TlsRefusalKind::NameNotHeld);
        r.wanted = name;
        r.names = CertificateNamesText(names);
        return r;
    }
    return std::nullopt;
}

}  // namespace

TlsChannel::TlsChannel(TlsOptions options) : options(std::move(options)) {}

TlsChannel::~TlsChannel() = default;

void TlsChannel::End() {
    session.reset();
}

std::optional<TlsStartError> TlsChannel::Start(TcpSocket& socket, const std::string& host,
                                               int32_t timeoutMs) {
    End();
    if (!kept) {
        kept = std::make_unique<Kept>();
        if (std::optional<TlsRefusal> refused = kept->Make(options)) {
            kept.reset();
            return TlsStartError{refused, {}};
        }
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string name = options.serverName.empty() ? host : options.serverName;
    auto s = std::make_unique<Session>();
    TlsHandshakeWatch watch;
    bool heard = false;       // the server sent a byte
    std::size_t watched = 0;  // bytes of s->incoming the watch has seen
    const bool ownCert = kept->clientCert != nullptr;
    auto lost = [](std::string text) { return TlsStartError{std::nullopt, std::move(text)}; };
    // Why the handshake ended, from what the server's plaintext said.
    auto ended = [&](const std::string& what) -> TlsStartError {
        if (!heard) {
            return TlsStartError{Refusal(TlsRefusalKind::NotTls), {}};
        }
        const std::optional<uint8_t> alert = watch.Alert();
        if (watch.CertificateRequested() || alert == AlertCertificateRequired) {
            if (!ownCert) {
                return TlsStartError{Refusal(TlsRefusalKind::ClientCertAsked), {}};
            }
            if (alert == AlertHandshakeFailure || alert == AlertCertificateRequired ||
                (alert >= AlertBadCertificate && alert <= AlertUnknownCa)) {
                return TlsStartError{Refusal(TlsRefusalKind::ClientCertRefused), {}};
            }
        }
        TlsRefusal r = Refusal(TlsRefusalKind::HandshakeFailed);
        r.detail = what + (alert ? ", the server's alert " + std::to_string(*alert) : "");
        return TlsStartError{r, {}};
    };

    SecBuffer outToken{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc out{SECBUFFER_VERSION, 1, &outToken};
    DWORD got = 0;
    SECURITY_STATUS status = InitializeSecurityContextA(
        &kept->credentials, nullptr, const_cast<char*>(name.c_str()), ContextFlags, 0, 0, nullptr,
        0, &s->context, &out, &got, nullptr);
    if (status != SEC_I_CONTINUE_NEEDED) {
        TlsRefusal r = Refusal(TlsRefusalKind::NoTls);
        r.detail = "this system's TLS could not start a handshake (Schannel said " + Hex(status) +
                   "; under Wine, install GnuTLS: the package libgnutls30)";
        return TlsStartError{r, {}};
    }
    s->haveContext = true;
    if (std::optional<SocketError> failed = SendToken(socket, outToken, deadline)) {
        return lost(failed->text);
    }
    std::string input;
    char chunk[ReceiveChunk];
    for (;;) {
        // The whole records received so far, each seen by the watch once.
        std::size_t whole = 0;
        std::string_view held = s->incoming.Held();
        for (;;) {
            std::size_t size = 0;
            const TlsFrame frame = FrameTlsRecord(held.substr(whole), size);
            if (frame == TlsFrame::Malformed) {
                return heard && whole > 0 ? ended("the server sent a record that is not TLS")
                                          : TlsStartError{Refusal(TlsRefusalKind::NotTls), {}};
            }
            if (frame == TlsFrame::NeedMore) {
                break;
            }
            if (whole >= watched) {
                watch.See(held.substr(whole, size));
                watched = whole + size;
            }
            whole += size;
        }
        bool needMore = whole == 0;
        if (!needMore) {
            input.assign(held.data(), whole);
            SecBuffer inBuffers[2] = {
                {static_cast<unsigned long>(input.size()), SECBUFFER_TOKEN, input.data()},
                {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc in{SECBUFFER_VERSION, 2, inBuffers};
            outToken = SecBuffer{0, SECBUFFER_TOKEN, nullptr};
            status =
                InitializeSecurityContextA(&kept->credentials, &s->context, nullptr, ContextFlags,
                                           0, 0, &in, 0, nullptr, &out, &got, nullptr);
            std::optional<SocketError> sendFailed = SendToken(socket, outToken, deadline);
            if (status == SEC_E_INCOMPLETE_MESSAGE) {
                needMore = true;
            } else {
                const std::size_t extra =
                    inBuffers[1].BufferType == SECBUFFER_EXTRA ? inBuffers[1].cbBuffer : 0;
                const std::size_t used = input.size() - std::min<std::size_t>(extra, input.size());
                s->incoming.Consume(used);
                watched -= std::min(watched, used);
                if (status == SEC_E_OK) {
                    break;
                }
                if (status == SEC_I_INCOMPLETE_CREDENTIALS) {
                    return TlsStartError{Refusal(TlsRefusalKind::ClientCertAsked), {}};
                }
                if (status != SEC_I_CONTINUE_NEEDED) {
                    return ended("Schannel said " + Hex(status));
                }
                if (sendFailed) {
                    return lost(sendFailed->text);
                }
                needMore = extra == 0;
            }
        }
        if (needMore) {
            const int32_t left = LeftMs(deadline);
            if (left == 0) {
                return lost(heard ? "the TLS handshake: no answer in time" : NoAnswerText);
            }
            const std::size_t room = std::min(s->incoming.Room(), sizeof chunk);
            const SocketReceived r = socket.Receive(chunk, room, left);
            if (r.error) {
                if (r.error->failure == SocketFailure::Interrupted) {
                    return lost(r.error->text);
                }
                if (r.error->failure == SocketFailure::TimedOut) {
                    return lost(heard ? "the TLS handshake: no answer in time" : NoAnswerText);
                }
                return r.error->failure == SocketFailure::Closed ||
                               r.error->failure == SocketFailure::Failed
                           ? ended("the server closed the connection")
                           : lost(r.error->text);
            }
            heard = true;
            s->incoming.Append(std::string_view(chunk, r.bytes));
        }
    }
    if (QueryContextAttributesA(&s->context, SECPKG_ATTR_STREAM_SIZES, &s->sizes) != SEC_E_OK ||
        s->sizes.cbMaximumMessage == 0) {
        TlsRefusal r = Refusal(TlsRefusalKind::HandshakeFailed);
        r.detail = "the system's TLS gave no record sizes";
        return TlsStartError{r, {}};
    }
    PCCERT_CONTEXT cert = nullptr;
    if (QueryContextAttributesA(&s->context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) != SEC_E_OK ||
        cert == nullptr) {
        TlsRefusal r = Refusal(TlsRefusalKind::HandshakeFailed);
        r.detail = "the server showed no certificate";
        return TlsStartError{r, {}};
    }
    std::optional<TlsRefusal> refused = CheckCertificate(cert, kept->engine, options.caFile, name);
    CertFreeCertificateContext(cert);
    if (refused) {
        return TlsStartError{refused, {}};
    }
    session = std::move(s);
    return std::nullopt;
}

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
        char* record = s.outgoing.data() + at;
        std::copy_n(bytes.data(), n, record + z.cbHeader);
        SecBuffer buffers[4] = {
            {z.cbHeader, SECBUFFER_STREAM_HEADER, record},
            {static_cast<unsigned long>(n), SECBUFFER_DATA, record + z.cbHeader},
            {z.cbTrailer, SECBUFFER_STREAM_TRAILER, record + z.cbHeader + n},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = EncryptMessage(&s.context, 0, &desc, 0);
        if (status != SEC_E_OK) {
            return SocketError{SocketFailure::Failed,
                               "send: the TLS record could not be made (" + Hex(status) + ")"};
        }
        // The trailer may come out shorter than its room.
        s.outgoing.resize(at + buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
        bytes.remove_prefix(n);
    }
    return socket.SendAll(s.outgoing, timeoutMs);
}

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
            s.record.assign(front);
            s.incoming.Consume(front.size());
            SecBuffer buffers[4] = {
                {static_cast<unsigned long>(s.record.size()), SECBUFFER_DATA, s.record.data()},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr},
                {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
            const SECURITY_STATUS status = DecryptMessage(&s.context, &desc, 0, nullptr);
            if (status == SEC_I_CONTEXT_EXPIRED) {
                return {0, SocketError{SocketFailure::Closed,
                                       "receive: the server closed the TLS link"}};
            }
            if (status == SEC_I_RENEGOTIATE) {
                // A TLS 1.3 ticket or key update: the context takes the handshake bytes the
                // record held (its extra buffer) through a handshake call.
                std::string handshake;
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
                const SECURITY_STATUS taken = InitializeSecurityContextA(
                    &kept->credentials, &s.context, nullptr, ContextFlags, 0, 0, &in, 0, nullptr,
                    &out, &got, nullptr);
                if (std::optional<SocketError> failed = SendToken(socket, token, deadline)) {
                    return {0, failed};
                }
                if (FAILED(taken)) {
                    return {0, SocketError{SocketFailure::Closed,
                                           "receive: the server's TLS renegotiation failed (" +
                                               Hex(taken) + ")"}};
                }
                continue;
            }
            if (status != SEC_E_OK) {
                return {0, SocketError{
                               SocketFailure::Closed,
                               "receive: a TLS record could not be read (" + Hex(status) + ")"}};
            }
            s.plain.clear();
            s.plainAt = 0;
            for (const SecBuffer& b : buffers) {
                if (b.BufferType == SECBUFFER_DATA && b.pvBuffer != nullptr) {
                    s.plain.assign(static_cast<const char*>(b.pvBuffer), b.cbBuffer);
                }
            }
            continue;
        }
        const int32_t left = LeftMs(deadline);
        const std::size_t room = std::min(s.incoming.Room(), sizeof chunk);
        const SocketReceived got = socket.Receive(chunk, room, std::max<int32_t>(left, 0));
        if (got.error) {
            return got;
        }
        s.incoming.Append(std::string_view(chunk, got.bytes));
    }
}
