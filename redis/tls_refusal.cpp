/*
 * Turns a sorted refusal into one clause for the user, chosen by its kind and filled from the text
 * fields that kind uses. Nothing checks that those fields were set, so whoever builds the refusal
 * must fill them first, with dates and status codes already made into text by the two formatters
 * here.
 */
#include "redis/tls_refusal.h"

#include <cstdio>

std::string TlsRefusalText(const TlsRefusal& r) {
    switch (r.kind) {
        case TlsRefusalKind::OtherCa:
            // An empty caFile means the system's roots were used, so the advice is to name a CA
            // file.
            return r.caFile.empty()
                       ? "the server's certificate is not signed by a CA this system trusts (name "
                         "your CA's file in tls_ca_file)"
                       : "the server's certificate is not signed by the CA of " + r.caFile +
                             " (it was signed by another CA)";
        case TlsRefusalKind::Expired:
            return "the server's certificate has expired (on " + r.date + ")";
        case TlsRefusalKind::NotYetValid:
            return "the server's certificate is not valid yet (it begins on " + r.date + ")";
        case TlsRefusalKind::NameNotHeld:
            return "the server's certificate does not name " + r.wanted + " (it names " + r.names +
                   "; set tls_server_name to one of them, or use it as the host)";
        case TlsRefusalKind::NotTls:
            return "the server does not speak TLS (is the port its plain port? Redis speaks TLS "
                   "on its tls-port)";
        case TlsRefusalKind::TlsOnly:
            return "the server speaks TLS only (turn TLS on for this link)";
        case TlsRefusalKind::ClientCertAsked:
            return "the server asks for a client certificate and none is set (set "
                   "tls_client_cert to this coordinator's PFX file)";
        case TlsRefusalKind::ClientCertRefused:
            return "the server did not accept this coordinator's client certificate (is it "
                   "signed by the CA the server trusts?)";
        case TlsRefusalKind::PfxUnreadable:
            return "the client certificate " + r.file + " could not be read (" + r.detail + ")";
        case TlsRefusalKind::CaFileUnreadable:
            return "the CA file " + r.file + " could not be read (" + r.detail + ")";
        case TlsRefusalKind::NoTls:
            // The detail is the whole message here, so it must read as a clause by itself.
            return r.detail;
        case TlsRefusalKind::HandshakeFailed:
            return "the TLS handshake with the server failed (" + r.detail + ")";
    }
    // Reached only when kind holds a value outside the enumerators, as each of them returns above.
    return "the TLS link was refused";
}

// Pads with zeros: 2026, 3, 7 gives "2026-03-07". The numbers are not checked as a date.
std::string TlsDateText(int year, int month, int day) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
    return text;
}

// The text fields stay empty; Expired without a date would read "(on )".
TlsRefusal RefusalOf(TlsRefusalKind kind) {
    TlsRefusal r;
    r.kind = kind;
    return r;
}

std::string SystemCodeText(long code) {
    char text[16];
    // The cast shows a negative code by its bits: with a 32-bit long, -2146893019 gives
    // "0x80090325".
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(code));
    return text;
}
