/*
 * Builds what one set of TLS settings needs on Windows and holds it until destruction: a chain
 * engine over the CA file's certificates, a client certificate from a PFX file, and a Schannel
 * credentials handle. Make runs the steps in order and stops at the first refusal; an empty file
 * name skips its step. Each step puts its handles straight into members, so the destructor can
 * release them even when a later step fails. The two loaders share one bounded file reader, and
 * the client certificate has to be in place before the Schannel handle is acquired, since that
 * call reads it.
 */
#include "redis/tls_credentials_win.h"

#include <algorithm>
#include <fstream>
#include <string>

namespace {

constexpr std::size_t MaxFileBytes = 1 << 20;  // a CA file or a PFX is far smaller
// Wine's CertCreateCertificateChainEngine takes the configuration without the Windows 8
// field (dwExclusiveFlags) only; a smaller one would silently leave hExclusiveRoot out.
constexpr DWORD ChainConfigBytesWithoutWin8Field = 80;

TlsRefusal FileRefusal(TlsRefusalKind kind, const std::string& file, std::string detail) {
    TlsRefusal r = RefusalOf(kind);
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
    // The last read of a file usually comes up short and fails the stream, yet its bytes still
    // count, hence the gcount test. A file of 5000 bytes gives 4096, then a failed read with 904,
    // then one with 0 that ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
        // Checked after each chunk, so memory stays within one chunk of the limit however large
        // the file is. A file of exactly 1 MB still passes.
        if (bytes.size() > MaxFileBytes) {
            whyOut = "it is larger than 1 MB";
            return std::nullopt;
        }
    }
    return bytes;
}

// UTF-8 to UTF-16, by one call that measures and one that writes. Empty text returns early because
// MultiByteToWideChar treats a length of zero as an error. The length is passed explicitly, so n
// counts no terminator; the wstring supplies its own.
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

}  // namespace

TlsCredentials::~TlsCredentials() {
    // A CredHandle has no null value to test here, so a flag tells whether it was acquired. The
    // rest is released users first: the engine before the CA store it was built on, the
    // certificate before the PFX store it came from.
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

// Collects the file's PEM certificates in a memory store and makes that store the engine's
// exclusive root. On a refusal the store may already be open; it stays in the member for the
// destructor.
std::optional<TlsRefusal> TlsCredentials::LoadCaFile(const std::string& path) {
    std::string why;
    const std::optional<std::string> text = ReadSmallFile(path, why);
    if (!text) {
        return FileRefusal(TlsRefusalKind::CaFileUnreadable, path, why);
    }
    caStore = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (caStore == nullptr) {
        return FileRefusal(
            TlsRefusalKind::CaFileUnreadable, path,
            "no certificate store: " + SystemCodeText(static_cast<long>(GetLastError())));
    }
    static constexpr std::string_view Begin = "-----BEGIN CERTIFICATE-----";
    static constexpr std::string_view End = "-----END CERTIFICATE-----";
    std::size_t added = 0;
    std::size_t at = 0;
    // Takes one BEGIN to END block per round and ignores text between blocks. Moving at past the
    // END line before decoding lets the continue below go on to the next block instead of finding
    // the same one again. A BEGIN without an END stops the search, but certificates already added
    // still count.
    while ((at = text->find(Begin, at)) != std::string::npos) {
        const std::size_t end = text->find(End, at);
        if (end == std::string::npos) {
            break;
        }
        const std::string block = text->substr(at, end + End.size() - at);
        at = end + End.size();
        DWORD size = 0;
        // With no output buffer this call only reports the decoded size. A block that does not
        // decode is skipped; the file is refused only when no block at all could be added.
        if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
            continue;
        }
        std::string der(size, '\0');
        // This second call sets size to the bytes really written, and that count, not der.size(),
        // goes to the store. CERT_STORE_ADD_ALWAYS adds a repeated certificate again instead of
        // failing, so duplicates do no harm to the count test below.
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
            // Keeps Engine() and the destructor from seeing anything the failed calls may have
            // left here. The assignment does not disturb the error code read next, which belongs
            // to the second attempt.
            engine = nullptr;
            return FileRefusal(TlsRefusalKind::CaFileUnreadable, path,
                               "the system could not make a chain engine of it: " +
                                   SystemCodeText(static_cast<long>(GetLastError())));
        }
    }
    return std::nullopt;
}

// Imports the PFX and keeps the first certificate that has a private key attached. The store stays
// open in pfxStore beside the certificate taken from it.
std::optional<TlsRefusal> TlsCredentials::LoadPfx(const std::string& path,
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
    // Wipes the wide copy of the password as soon as the import has used it, on success and
    // failure alike. SecureZeroMemory is used because a plain memset before the string dies could
    // be optimized away.
    SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
    if (pfxStore == nullptr) {
        // Wine gives no error code here: a wrong password and a damaged file look alike.
        return FileRefusal(TlsRefusalKind::PfxUnreadable, path,
                           "a wrong password, or a damaged PFX file");
    }
    PCCERT_CONTEXT found = nullptr;
    // Each call frees the context passed in as the previous one, so going round the loop leaks
    // nothing and a null result leaves nothing to free. Leaving early breaks that chain, which is
    // why found is freed by hand below.
    while ((found = CertEnumCertificatesInStore(pfxStore, found)) != nullptr) {
        DWORD size = 0;
        // Asks only whether the property exists. Certificates without a key, such as issuers
        // packed into the same PFX, lack it and are passed over.
        if (CertGetCertificateContextProperty(found, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &size)) {
            // The duplicate is a reference of our own, released in the destructor; the
            // enumeration's reference is given back on the next line.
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

std::optional<TlsRefusal> TlsCredentials::AcquireCredentials() {
    SCHANNEL_CRED cred{};
    cred.dwVersion = SCHANNEL_CRED_VERSION;
    // With manual validation Schannel does not judge the server's certificate, so whoever uses the
    // handle must check the chain and the name. The second flag stops Schannel from picking a
    // client certificate of the user's by itself.
    cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
    if (clientCert != nullptr) {
        cred.cCreds = 1;
        cred.paCred = &clientCert;
    }
    // TLS 1.2 and, where the system has it, 1.3; a system that refuses the pair gets 1.2.
    const DWORD protocols[] = {SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT,
                               SP_PROT_TLS1_2_CLIENT};
    SECURITY_STATUS status = SEC_E_INTERNAL_ERROR;
    // The first protocol set the system accepts wins. If both are refused, the message below
    // carries the status of the last attempt, for TLS 1.2 alone.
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
    TlsRefusal r = RefusalOf(TlsRefusalKind::NoTls);
    r.detail = "this system has no TLS to offer (Schannel said " + SystemCodeText(status) +
               "; under Wine, GnuTLS is missing: install the package libgnutls30)";
    return r;
}

// Must not run twice on one object: the steps assign the handle members without releasing earlier
// values.
std::optional<TlsRefusal> TlsCredentials::Make(const TlsOptions& options) {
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
