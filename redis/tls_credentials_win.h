// The credentials a link over TLS is made with, made once per settings and kept for its
// connections: the CA file's certificates in a chain engine of their own (so that only
// they are trusted), this coordinator's certificate and key from its PFX file, and
// Schannel's credentials handle with them. Each failure is a refusal in the user's words.
#pragma once

#include "util/win32.h"

#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>
#include <wincrypt.h>

#include <optional>

#include "redis/tls_channel.h"
#include "redis/tls_refusal.h"

class TlsCredentials {
  public:
    TlsCredentials() = default;
    TlsCredentials(const TlsCredentials&) = delete;
    TlsCredentials& operator=(const TlsCredentials&) = delete;
    ~TlsCredentials();

    // Reads the files options name and acquires the credentials; none when they may be
    // used. REQUIRES: called once.
    std::optional<TlsRefusal> Make(const TlsOptions& options);

    CredHandle* Handle() { return &credentials; }
    // The engine that trusts the CA file alone, or none for the system's roots.
    HCERTCHAINENGINE Engine() const { return engine; }
    bool HasClientCert() const { return clientCert != nullptr; }

  private:
    std::optional<TlsRefusal> LoadCaFile(const std::string& path);
    std::optional<TlsRefusal> LoadPfx(const std::string& path, const std::string& password);
    std::optional<TlsRefusal> AcquireCredentials();

    CredHandle credentials{};
    bool haveCredentials = false;
    HCERTSTORE caStore = nullptr;
    HCERTCHAINENGINE engine = nullptr;
    HCERTSTORE pfxStore = nullptr;
    PCCERT_CONTEXT clientCert = nullptr;
};
