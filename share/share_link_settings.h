// The link settings: what the sharing engine needs to know of the [share] settings
// (settings/share_settings.h, whose defaults these are): where the Redis server is, how
// to log in, which group of coordinators to share with and the bounds. LinkSettingsOf
// fills it from the settings' values; the engine never reads the settings itself.
#pragma once

#include <cstdint>
#include <string>

#include "redis/tls_channel.h"
#include "settings/share_settings.h"

struct ShareSettings {
    std::string host;  // a name or an IPv4 address
    uint16_t port = static_cast<uint16_t>(ShareDefaultPort);
    std::string user;      // empty: no login (no AUTH is sent)
    std::string password;  // the plain password; never traced or shown
    std::string group;     // the streams' keys are harvex:GROUP:adds and :advise
    int32_t streamLength = ShareDefaultStreamLength;   // each stream is trimmed to about this
    int32_t adviceTtlSeconds = ShareDefaultAdviceTtl;  // another machine's advice ends then
    int32_t connectTimeoutMs = ShareDefaultConnectTimeoutMs;  // a longer connect fails
    // The link over TLS (tls on): nothing is sent before the server's certificate is
    // proven to chain to caFile (empty: the system's roots) and to hold serverName (empty:
    // host). clientCert is a PFX file of this coordinator's own certificate and key, for a
    // server that asks for one.
    bool tls = false;
    std::string caFile;
    std::string serverName;
    std::string clientCert;
    std::string clientCertPassword;  // never traced or shown
    // A replicated server: when sentinels is set (the [share] text, "host:port,..."),
    // the link goes to the master that they name masterName, and host and port are not
    // used. The sentinels are logged in to with sentinelUser and sentinelPassword.
    std::string sentinels;
    std::string masterName;
    std::string sentinelUser;
    std::string sentinelPassword;  // never traced or shown
    // The stored password is scrambled and no key phrase is set to read it: the login
    // goes without it, and a refusal says so.
    bool passwordUnreadable = false;
};

// Whether two settings name the same link (host, port, user, password, group, the TLS
// settings and the sentinels'): a change of any of these starts a new connection and
// lifts a refusal.
bool SameLink(const ShareSettings& a, const ShareSettings& b);

// Whether a group name is usable in a key (util/key_name.h). The engine refuses to run
// on any other.
bool ValidGroupName(const std::string& group);

// What the TLS channel needs of the settings.
TlsOptions TlsOptionsOf(const ShareSettings& settings);

// The link settings of the [share] settings (the switch stays with the caller).
ShareSettings LinkSettingsOf(const SharePrefs& prefs);
