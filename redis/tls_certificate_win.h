// The server certificate's checks with the CryptoAPI: its dates, its chain to the CA
// file's engine (or the system's roots) and its name by the rule of tls_names.h, made
// here because Wine's policy check does not match an IP address in subjectAltName and
// neither it nor Windows has words for what it refuses.
#pragma once

#include "util/win32.h"

#include <wincrypt.h>

#include <optional>
#include <string>

#include "redis/tls_names.h"
#include "redis/tls_refusal.h"

// The names the certificate holds: its subjectAltName's DNS names and IP addresses, and
// the subject's common name.
CertificateNames CertificateNamesOf(PCCERT_CONTEXT cert);

// Why the certificate cannot be trusted as name's, or none. engine: the CA file's (its
// path caFile, for the words), or none for the system's roots.
std::optional<TlsRefusal> CheckServerCertificate(PCCERT_CONTEXT cert, HCERTCHAINENGINE engine,
                                                 const std::string& caFile,
                                                 const std::string& name);
