// Why a link over TLS was refused, and how to say it to the user. Each refusal names its
// cause in words the user can act on; the system's TLS has no text of its own for most
// of these (under Wine none at all), so the link sorts what it met into one of these and
// the words come from here, the same in the trace, the main window and "Try the
// connection".
#pragma once

#include <string>

enum class TlsRefusalKind {
    OtherCa,            // the certificate does not chain to the CA file (caFile) or the roots
    Expired,            // date: the day it ended
    NotYetValid,        // date: the day it begins
    NameNotHeld,        // wanted: the name looked for; names: what the certificate holds
    NotTls,             // the server answered the handshake with something else, or closed
    TlsOnly,            // a plain link met a server that speaks TLS only
    ClientCertAsked,    // the server asked for a client certificate and none is set
    ClientCertRefused,  // the server ended the handshake after our certificate was sent
    PfxUnreadable,      // file; detail: why (wrong password or not a PFX, or the system's reason)
    CaFileUnreadable,   // file; detail: why
    NoTls,              // detail: what this system or build lacks
    HandshakeFailed,    // detail: what the system's TLS said
};

struct TlsRefusal {
    TlsRefusalKind kind = TlsRefusalKind::HandshakeFailed;
    std::string caFile;  // OtherCa: the CA file, empty for the system's roots
    std::string date;    // Expired, NotYetValid: "2026-12-31"
    std::string wanted;  // NameNotHeld
    std::string names;   // NameNotHeld: CertificateNamesText of the certificate
    std::string file;    // PfxUnreadable, CaFileUnreadable
    std::string detail;  // PfxUnreadable, CaFileUnreadable, NoTls, HandshakeFailed
};

// One clause for the user, without a capital or a final stop, so that it reads after
// "Sharing: stopped: " and inside the dialog's sentence alike.
std::string TlsRefusalText(const TlsRefusal& refusal);

// A refusal of kind with nothing more said.
TlsRefusal RefusalOf(TlsRefusalKind kind);

// A system's status code as the words carry it: "0x80090325".
std::string SystemCodeText(long code);

// The date as "YYYY-MM-DD".
std::string TlsDateText(int year, int month, int day);
