// The [share] section of the settings file: whether this coordinator shares its lists and
// advice with other coordinators through a Redis server, where that server is, how it
// logs in, and the bounds of what it keeps there. The values are process-wide, as the
// other settings are, and keep their defaults until the settings file is read.
//
// A replicated server (Redis Sentinel) is named by its sentinels and the name they know
// its master by; host and port are then not used.
//
// The passwords (the login's, the sentinels' and the client certificate's) are held here
// in the clear for the connection only; the file keeps them scrambled under the
// installation's key phrase (settings/share_settings_io.h), and they are never traced or
// shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/key_name.h"

inline constexpr std::size_t ShareHostChars = 255;
inline constexpr std::size_t ShareUserChars = 127;
inline constexpr std::size_t SharePasswordChars = 127;           // what the scrambler takes
inline constexpr std::size_t ShareGroupChars = MaxKeyNameChars;  // util/key_name.h
inline constexpr std::size_t ShareTlsPathChars = 259;            // a Windows path of MAX_PATH
inline constexpr std::size_t ShareTlsNameChars = 255;            // a DNS name or an address
inline constexpr std::size_t ShareSentinelsChars = 1023;         // sixteen host:port items and more
inline constexpr std::size_t ShareMasterNameChars = 127;

inline constexpr int32_t ShareDefaultPort = 6379;
inline constexpr int32_t ShareDefaultStreamLength = 100000;
inline constexpr int32_t ShareMaxStreamLength = 10000000;
inline constexpr int32_t ShareDefaultAdviceTtl = 600;
inline constexpr int32_t ShareMinAdviceTtl = 10;
inline constexpr int32_t ShareMaxAdviceTtl = 86400;
inline constexpr int32_t ShareDefaultConnectTimeoutMs = 2000;
inline constexpr int32_t ShareMinConnectTimeoutMs = 100;
inline constexpr int32_t ShareMaxConnectTimeoutMs = 60000;

// How the password stood in the file when it was read.
enum class StoredPassword {
    None,        // no password line, or an empty one
    Clear,       // written in the clear: scrambled at the next close when a phrase is set
    Scrambled,   // scrambled, and read with the phrase
    Unreadable,  // scrambled, but no key phrase to read it with: not used, kept as it is
    TooLong,     // in the clear and longer than SharePasswordChars: not used, kept as it is
    Typed,       // set in the sharing dialog: written scrambled, or not at all without a phrase
};

namespace cfg::share {
inline int32_t enabled = 0;
inline std::string host = "127.0.0.1";
inline int32_t port = ShareDefaultPort;
inline std::string user;
inline std::string password;
inline std::string group = "harvex";
inline int32_t stream_length = ShareDefaultStreamLength;
inline int32_t advice_ttl = ShareDefaultAdviceTtl;
inline int32_t connect_timeout_ms = ShareDefaultConnectTimeoutMs;
// The link over TLS: the CA file (empty: the system's roots), the name the server's
// certificate must hold (empty: host), and this coordinator's own certificate (a PFX).
inline int32_t tls = 0;
inline std::string tls_ca_file;
inline std::string tls_server_name;
inline std::string tls_client_cert;
inline std::string tls_client_cert_password;
// A replicated server: its sentinels (empty: the server at host and port), the name they
// know its master by, and the login to the sentinels.
inline std::string sentinels;
inline std::string master_name = "mymaster";
inline std::string sentinel_user;
inline std::string sentinel_password;

// Whether the section is written back at close: it is when the file had it, or once the
// sharing dialog has set it, so that a coordinator that never shared writes no [share].
inline bool written = false;
inline StoredPassword storedPassword = StoredPassword::None;
inline StoredPassword storedCertPassword = StoredPassword::None;
inline StoredPassword storedSentinelPassword = StoredPassword::None;
}  // namespace cfg::share

// One copy of the settings: what the sharing dialog edits and the link is made from.
struct SharePrefs {
    bool enabled = false;
    std::string host;
    int32_t port = ShareDefaultPort;
    std::string user;
    std::string password;
    std::string group;
    int32_t streamLength = ShareDefaultStreamLength;
    int32_t adviceTtlSeconds = ShareDefaultAdviceTtl;
    int32_t connectTimeoutMs = ShareDefaultConnectTimeoutMs;
    bool tls = false;
    std::string tlsCaFile;
    std::string tlsServerName;
    std::string tlsClientCert;
    std::string tlsClientCertPassword;
    std::string sentinels;  // "host:port,..."; empty: the server at host and port
    std::string masterName;
    std::string sentinelUser;
    std::string sentinelPassword;

    bool operator==(const SharePrefs&) const = default;
};

// The settings as they are now. The stream length is at least the two lists' sizes
// together, whatever the file says, so that the stream holds what the lists can.
SharePrefs CurrentSharePrefs();

// Stores settings into the process-wide values and marks the section for writing.
void StoreSharePrefs(const SharePrefs& settings);

// Why these settings cannot be used to connect (for the user, without the password), or
// none when they can: an empty or malformed host, a port out of 1 to 65535 (neither
// checked when sentinels are set), a list of sentinels not of the form host:port,...,
// an empty or malformed master name beside sentinels, a group that is empty, too long or
// holds other than letters, digits, '-', '_' and '.', a TLS file path or server name too
// long or with control characters (the name with blanks).
std::optional<std::string> SharePrefsProblem(const SharePrefs& settings);

// True for a group name of the accepted form (see SharePrefsProblem).
bool IsShareGroupText(std::string_view group);
