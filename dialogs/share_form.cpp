/*
 * Converts the sharing settings to field texts and back. The way out leaves the three passwords
 * behind, and the way back starts from the current settings, lays the fields over them and has the
 * finished result judged by SharePrefsProblem. An empty password field therefore means two
 * different things, depending on whether the name it belongs to is empty too.
 */
#include "dialogs/share_form.h"

#include <algorithm>

namespace {

// The port field's number: 1 to 5 decimal digits, nothing else; none otherwise.
std::optional<int32_t> PortFromField(const std::string& field) {
    // The length limit keeps the number at 99999 or less and the digit test keeps out signs and
    // spaces, so std::stoi below can neither throw nor stop early. "00080" passes as 80.
    if (field.empty() || field.size() > 5 ||
        !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoi(field);
}

}  // namespace

ShareFields FieldsFromPrefs(const SharePrefs& prefs) {
    ShareFields f;
    f.enabled = prefs.enabled;
    f.host = prefs.host;
    f.port = std::to_string(prefs.port);
    f.user = prefs.user;
    f.group = prefs.group;
    f.tls = prefs.tls;
    f.tlsCaFile = prefs.tlsCaFile;
    f.tlsServerName = prefs.tlsServerName;
    f.tlsClientCert = prefs.tlsClientCert;
    f.sentinels = prefs.sentinels;
    f.masterName = prefs.masterName;
    f.sentinelUser = prefs.sentinelUser;
    return f;
}

ShareFormResult PrefsFromFields(const ShareFields& fields, const SharePrefs& current) {
    // Starting from a copy of current carries over whatever no field sets, stored passwords
    // included.
    ShareFormResult result{current, std::nullopt};
    SharePrefs& p = result.prefs;
    p.enabled = fields.enabled;
    p.host = fields.host;
    p.user = fields.user;
    p.group = fields.group;
    // The user is looked at first: without one, even a password typed in is dropped along with the
    // stored one.
    if (p.user.empty()) {
        p.password.clear();
    } else if (!fields.password.empty()) {
        p.password = fields.password;
    }
    p.tls = fields.tls;
    p.tlsCaFile = fields.tlsCaFile;
    p.tlsServerName = fields.tlsServerName;
    p.tlsClientCert = fields.tlsClientCert;
    if (p.tlsClientCert.empty()) {
        p.tlsClientCertPassword.clear();
    } else if (!fields.tlsClientCertPassword.empty()) {
        p.tlsClientCertPassword = fields.tlsClientCertPassword;
    }
    p.sentinels = fields.sentinels;
    p.masterName = fields.masterName;
    p.sentinelUser = fields.sentinelUser;
    if (p.sentinelUser.empty()) {
        p.sentinelPassword.clear();
    } else if (!fields.sentinelPassword.empty()) {
        p.sentinelPassword = fields.sentinelPassword;
    }
    const std::optional<int32_t> port = PortFromField(fields.port);
    // A port that is no number becomes 0. The settings come back even with a problem, so the
    // caller must look at problem before using them.
    p.port = port.value_or(0);
    result.problem = SharePrefsProblem(p);
    return result;
}

std::string PasswordHint(const SharePrefs& prefs, bool keyPhraseSet) {
    return SecretHint(!prefs.password.empty(), keyPhraseSet);
}

std::string SecretHint(bool set, bool keyPhraseSet) {
    std::string hint = set ? "Set: leave empty to keep it." : "None set.";
    if (!keyPhraseSet) {
        hint += " No key phrase: one typed here is not kept.";
    }
    return hint;
}
