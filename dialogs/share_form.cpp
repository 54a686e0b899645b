#include "dialogs/share_form.h"

#include <algorithm>

namespace {

// The port field's number: 1 to 5 decimal digits, nothing else; none otherwise.
std::optional<int32_t> PortFromField(const std::string& field) {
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
    return f;
}

ShareFormResult PrefsFromFields(const ShareFields& fields, const SharePrefs& current) {
    ShareFormResult result{current, std::nullopt};
    SharePrefs& p = result.prefs;
    p.enabled = fields.enabled;
    p.host = fields.host;
    p.user = fields.user;
    p.group = fields.group;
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
    const std::optional<int32_t> port = PortFromField(fields.port);
    p.port = port.value_or(0);
    result.problem = SharePrefsProblem(p);
    return result;
}

std::string PasswordHint(const SharePrefs& prefs, bool keyPhraseSet) {
    std::string hint = prefs.password.empty() ? "None set." : "Set: leave empty to keep it.";
    if (!keyPhraseSet) {
        hint += " No key phrase: one typed here is not kept.";
    }
    return hint;
}
