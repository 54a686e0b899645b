// What the sharing dialog edits, as the texts of its fields: whether sharing is on, the
// server's host and port, the user, the password and the group, and the link over TLS
// (the CA file, the certificate's name, the client PFX and its password), and a
// replicated server's sentinels, master name and the sentinels' login. The password
// fields start empty and are never filled from the settings: left empty one keeps the
// password there is, typed in it replaces it; a user left empty means no login and no
// password (for the sentinels too), a client PFX left empty no PFX password.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "settings/share_settings.h"

struct ShareFields {
    bool enabled = false;
    std::string host;
    std::string port;
    std::string user;
    std::string password;  // empty: keep the one there is
    std::string group;
    bool tls = false;
    std::string tlsCaFile;
    std::string tlsServerName;
    std::string tlsClientCert;
    std::string tlsClientCertPassword;  // empty: keep the one there is
    std::string sentinels;
    std::string masterName;
    std::string sentinelUser;
    std::string sentinelPassword;  // empty: keep the one there is
};

// The fields for prefs, the password field empty.
ShareFields FieldsFromPrefs(const SharePrefs& prefs);

// The settings the fields give, over current (which gives the password an empty field
// keeps, and the settings the dialog does not show), or why they cannot be used.
struct ShareFormResult {
    SharePrefs prefs;
    std::optional<std::string> problem;  // for the user; never holds the password
};
ShareFormResult PrefsFromFields(const ShareFields& fields, const SharePrefs& current);

// The text beside the password field: whether one is set and how to keep it, and, without
// a key phrase, that a password set here is not kept past the close.
std::string PasswordHint(const SharePrefs& prefs, bool keyPhraseSet);
// The same for any password field, set saying whether one is stored.
std::string SecretHint(bool set, bool keyPhraseSet);

// Tries to connect and log in with prefs, on a thread of its own, within the connect
// time-out and a reply deadline; returns what to tell the user ("Connected: ...",
// "Could not connect: ...", "Refused: ..."), never the password.
using ShareConnectionTry = std::function<std::string(const SharePrefs& prefs)>;
