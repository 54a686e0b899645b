#include "settings/share_settings.h"

#include <algorithm>

#include "dupes/dupe_settings.h"
#include "redis/sentinel_resolver.h"
#include "util/key_name.h"

namespace {

// A host name or address: printable ASCII without blanks, so that it names one host.
bool IsHostText(std::string_view host) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
    // it is unsigned they fail the second.
    return !host.empty() && host.size() <= ShareHostChars &&
           std::all_of(host.begin(), host.end(), [](char c) { return c > ' ' && c < 0x7F; });
}

// A path of at most limit characters without control characters; empty is allowed.
bool IsPathText(std::string_view path, std::size_t limit) {
    return path.size() <= limit && std::all_of(path.begin(), path.end(), [](char c) {
               return static_cast<unsigned char>(c) >= ' ' && c != 0x7F;
           });
}

int32_t ListsSize() {
    // Summed in 64 bits because two int counts can overflow 32, and capped so that the clamp in
    // CurrentSharePrefs never gets a lower bound above its upper one. Counts of 60000 and 80000
    // raise a stored length of 100000 to 140000.
    const int64_t sum = int64_t{std::max(cfg::dupe::count, 0)} + std::max(cfg::dupe_file::count, 0);
    return static_cast<int32_t>(std::min<int64_t>(sum, ShareMaxStreamLength));
}

}  // namespace

SharePrefs CurrentSharePrefs() {
    SharePrefs s;
    s.enabled = cfg::share::enabled != 0;
    s.host = cfg::share::host;
    s.port = cfg::share::port;
    s.user = cfg::share::user;
    s.password = cfg::share::password;
    s.group = cfg::share::group;
    s.streamLength = std::clamp(cfg::share::stream_length, ListsSize(), ShareMaxStreamLength);
    s.adviceTtlSeconds = cfg::share::advice_ttl;
    s.connectTimeoutMs = cfg::share::connect_timeout_ms;
    s.tls = cfg::share::tls != 0;
    s.tlsCaFile = cfg::share::tls_ca_file;
    s.tlsServerName = cfg::share::tls_server_name;
    s.tlsClientCert = cfg::share::tls_client_cert;
    s.tlsClientCertPassword = cfg::share::tls_client_cert_password;
    s.sentinels = cfg::share::sentinels;
    s.masterName = cfg::share::master_name;
    s.sentinelUser = cfg::share::sentinel_user;
    s.sentinelPassword = cfg::share::sentinel_password;
    return s;
}

void StoreSharePrefs(const SharePrefs& s) {
    cfg::share::enabled = s.enabled ? 1 : 0;
    cfg::share::host = s.host;
    cfg::share::port = s.port;
    cfg::share::user = s.user;
    if (s.password != cfg::share::password) {
        cfg::share::password = s.password;
        cfg::share::storedPassword = StoredPassword::Typed;
    }
    cfg::share::group = s.group;
    cfg::share::stream_length = std::clamp(s.streamLength, 1, ShareMaxStreamLength);
    cfg::share::advice_ttl = std::clamp(s.adviceTtlSeconds, ShareMinAdviceTtl, ShareMaxAdviceTtl);
    cfg::share::connect_timeout_ms =
        std::clamp(s.connectTimeoutMs, ShareMinConnectTimeoutMs, ShareMaxConnectTimeoutMs);
    cfg::share::tls = s.tls ? 1 : 0;
    cfg::share::tls_ca_file = s.tlsCaFile;
    cfg::share::tls_server_name = s.tlsServerName;
    cfg::share::tls_client_cert = s.tlsClientCert;
    if (s.tlsClientCertPassword != cfg::share::tls_client_cert_password) {
        cfg::share::tls_client_cert_password = s.tlsClientCertPassword;
        cfg::share::storedCertPassword = StoredPassword::Typed;
    }
    cfg::share::sentinels = s.sentinels;
    cfg::share::master_name = s.masterName;
    cfg::share::sentinel_user = s.sentinelUser;
    if (s.sentinelPassword != cfg::share::sentinel_password) {
        cfg::share::sentinel_password = s.sentinelPassword;
        cfg::share::storedSentinelPassword = StoredPassword::Typed;
    }
    cfg::share::written = true;
}

bool IsShareGroupText(std::string_view group) {
    return IsKeyName(group);
}

std::optional<std::string> SharePrefsProblem(const SharePrefs& s) {
    if (s.sentinels.size() > ShareSentinelsChars) {
        return "the list of sentinels takes at most " + std::to_string(ShareSentinelsChars) +
               " characters";
    }
    const SentinelListParse sentinels = ParseSentinelList(s.sentinels);
    if (sentinels.problem) {
        return *sentinels.problem;
    }
    if (sentinels.sentinels.empty()) {
        if (!IsHostText(s.host)) {
            return "the server's host is empty or holds blanks";
        }
        if (s.port < 1 || s.port > 65535) {
            return "the port must be a number from 1 to 65535";
        }
    } else {
        if (s.masterName.size() > ShareMasterNameChars || !IsHostText(s.masterName)) {
            return "with sentinels, the master's name must be 1 to 127 characters without "
                   "blanks";
        }
        if (s.sentinelUser.size() > ShareUserChars ||
            s.sentinelPassword.size() > SharePasswordChars) {
            return "the sentinels' user and password take at most 127 characters each";
        }
    }
    if (!IsShareGroupText(s.group)) {
        return "the group must be 1 to 64 letters, digits, '-', '_' or '.'";
    }
    if (s.user.size() > ShareUserChars || s.password.size() > SharePasswordChars) {
        return "the user and the password take at most 127 characters each";
    }
    if (!IsPathText(s.tlsCaFile, ShareTlsPathChars) ||
        !IsPathText(s.tlsClientCert, ShareTlsPathChars)) {
        return "a certificate file's path takes at most 259 characters, without control "
               "characters";
    }
    if (!s.tlsServerName.empty() && !IsHostText(s.tlsServerName)) {
        return "the certificate's name holds blanks or is longer than 255 characters";
    }
    if (s.tlsClientCertPassword.size() > SharePasswordChars) {
        return "the client certificate's password takes at most 127 characters";
    }
    return std::nullopt;
}
