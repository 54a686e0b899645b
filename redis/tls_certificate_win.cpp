/*
 * Decides whether a server's certificate may be accepted for a given name, and explains a refusal
 * in a TlsRefusal. CheckServerCertificate tests the dates, then the chain, then the name, and
 * returns at the first failure, so the caller gets one reason. CertificateNamesOf supplies the
 * names for the last test and for the wording of its refusal. The certificate stays the caller's;
 * the chain and the decoded names are freed here.
 */
#include "redis/tls_certificate_win.h"

namespace {

// A null text gives an empty string. Characters outside ASCII become '?', and the result stops at
// 1024 characters.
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

CertificateNames CertificateNamesOf(PCCERT_CONTEXT cert) {
    CertificateNames names;
    const PCERT_EXTENSION extension = CertFindExtension(
        szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension, cert->pCertInfo->rgExtension);
    CERT_ALT_NAME_INFO* info = nullptr;
    DWORD size = 0;
    // CRYPT_DECODE_ALLOC_FLAG makes the call allocate info, which LocalFree releases below. The
    // entries point into that block, so the names are copied out before it is freed. Without the
    // extension both lists stay empty.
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
    // Writes at most 256 bytes with the closing null, so a longer common name is cut.
    CertGetNameStringA(cert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), common,
                       sizeof common);
    names.commonName = common;
    return names;
}

std::optional<TlsRefusal> CheckServerCertificate(PCCERT_CONTEXT cert, HCERTCHAINENGINE engine,
                                                 const std::string& caFile,
                                                 const std::string& name) {
    // Compares with the current time: above 0 means past NotAfter, below 0 means before NotBefore.
    // The date put in the refusal is the limit that was missed.
    const LONG time = CertVerifyTimeValidity(nullptr, cert->pCertInfo);
    if (time != 0) {
        TlsRefusal r = RefusalOf(time > 0 ? TlsRefusalKind::Expired : TlsRefusalKind::NotYetValid);
        r.date = DateOf(time > 0 ? cert->pCertInfo->NotAfter : cert->pCertInfo->NotBefore);
        return r;
    }
    // Asks for a chain fit for server authentication. The identifier is copied to an array because
    // the usage list takes non-const pointers.
    char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
    char* usages[] = {serverAuth};
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The certificate's own store is passed so that intermediate certificates in it can complete
    // the chain.
    if (!CertGetCertificateChain(engine, cert, nullptr, cert->hCertStore, &para, 0, nullptr,
                                 &chain)) {
        TlsRefusal r = RefusalOf(TlsRefusalKind::HandshakeFailed);
        r.detail = "its certificate's chain could not be built: " +
                   SystemCodeText(static_cast<long>(GetLastError()));
        return r;
    }
    // No revocation check is requested (the flags are 0), so an unknown or offline revocation
    // status is masked out, as is time nesting. All other status bits still count.
    const DWORD errors = chain->TrustStatus.dwErrorStatus &
                         ~(CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION |
                           CERT_TRUST_IS_NOT_TIME_NESTED);
    CertFreeCertificateChain(chain);
    // Tested first, so a chain that is both untrusted and out of date is reported as belonging to
    // another CA.
    if ((errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) != 0) {
        TlsRefusal r = RefusalOf(TlsRefusalKind::OtherCa);
        r.caFile = caFile;
        return r;
    }
    // The server's own dates passed at the top, so this bit points to a certificate higher in the
    // chain.
    if ((errors & CERT_TRUST_IS_NOT_TIME_VALID) != 0) {
        TlsRefusal r = RefusalOf(TlsRefusalKind::HandshakeFailed);
        r.detail = "a CA certificate of its chain is out of its dates";
        return r;
    }
    if (errors != 0) {
        TlsRefusal r = RefusalOf(TlsRefusalKind::HandshakeFailed);
        r.detail = "its certificate's chain is not valid (trust status " +
                   SystemCodeText(static_cast<long>(errors)) + ")";
        return r;
    }
    const CertificateNames names = CertificateNamesOf(cert);
    if (!CertificateHoldsName(names, name)) {
        TlsRefusal r = RefusalOf(TlsRefusalKind::NameNotHeld);
        r.wanted = name;
        r.names = CertificateNamesText(names);
        return r;
    }
    return std::nullopt;
}
