#include "settings/share_settings_io.h"

#include <algorithm>
#include <array>

#include "settings/key_phrase.h"
#include "settings/profile_long.h"
#include "settings/scrambler.h"
#include "settings/share_settings.h"

namespace {

// A value no key of the file can hold: a read that returns it found no key.
constexpr const char* Missing = "\x01";
// Room to read: the longest list of sentinels, and the scrambled form of the longest
// password.
constexpr std::size_t TextRoom = std::max(2 * SharePasswordChars + 64, ShareSentinelsChars + 1);

// One numeric key with the variable it fills. Both bounds are inclusive, and a value outside them
// is replaced by def, not moved to the nearer bound.
struct NumberKey {
    const char* key;
    int32_t* value;
    int32_t def;
    int32_t low;
    int32_t high;
};

std::array<NumberKey, 6> Numbers() {
    return {{
        {"enabled", &cfg::share::enabled, 0, INT32_MIN, INT32_MAX},
        {"tls", &cfg::share::tls, 0, INT32_MIN, INT32_MAX},
        {"port", &cfg::share::port, ShareDefaultPort, 1, 65535},
        {"stream_length", &cfg::share::stream_length, ShareDefaultStreamLength, 1,
         ShareMaxStreamLength},
        {"advice_ttl", &cfg::share::advice_ttl, ShareDefaultAdviceTtl, ShareMinAdviceTtl,
         ShareMaxAdviceTtl},
        {"connect_timeout_ms", &cfg::share::connect_timeout_ms, ShareDefaultConnectTimeoutMs,
         ShareMinConnectTimeoutMs, ShareMaxConnectTimeoutMs},
    }};
}

// One text key. A value longer than chars is cut to that length on load, not replaced by def.
struct TextKey {
    const char* key;
    std::string* value;
    const char* def;
    std::size_t chars;
};

std::array<TextKey, 9> Texts() {
    return {{
        {"host", &cfg::share::host, "127.0.0.1", ShareHostChars},
        {"user", &cfg::share::user, "", ShareUserChars},
        {"group", &cfg::share::group, "harvex", ShareGroupChars},
        {"tls_ca_file", &cfg::share::tls_ca_file, "", ShareTlsPathChars},
        {"tls_server_name", &cfg::share::tls_server_name, "", ShareTlsNameChars},
        {"tls_client_cert", &cfg::share::tls_client_cert, "", ShareTlsPathChars},
        {"sentinels", &cfg::share::sentinels, "", ShareSentinelsChars},
        {"master_name", &cfg::share::master_name, "mymaster", ShareMasterNameChars},
        {"sentinel_user", &cfg::share::sentinel_user, "", ShareUserChars},
    }};
}

// A password the file keeps scrambled: the login's, the client certificate's and the
// sentinels' login's.
struct SecretKey {
    const char* key;
    std::string* value;
    StoredPassword* stored;
};

std::array<SecretKey, 3> Secrets() {
    return {{
        {"password", &cfg::share::password, &cfg::share::storedPassword},
        {"tls_client_cert_password", &cfg::share::tls_client_cert_password,
         &cfg::share::storedCertPassword},
        {"sentinel_password", &cfg::share::sentinel_password, &cfg::share::storedSentinelPassword},
    }};
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Reads the key, or none when it is missing; seen is set when it is there.
std::string ReadKey(ProfileStore& store, const char* key, const char* def, bool& seen) {
    // Asking with Missing as the default tells an absent key from an empty one: "user=" gives an
    // empty text and counts as seen, no user line gives def.
    std::string text = store.ReadText(ShareSection, key, Missing, TextRoom);
    if (text == Missing) {
        return def;
    }
    seen = true;
    return text;
}

void LoadPassword(ProfileStore& store, const std::string& phrase, const SecretKey& secret,
                  bool& seen) {
    std::string stored = ReadKey(store, secret.key, "", seen);
    secret.value->clear();
    if (stored.empty()) {
        *secret.stored = StoredPassword::None;
    } else if (StartsWith(stored, ScrambledPasswordPrefix)) {
        if (IsKeyPhrase(phrase)) {
            stored.erase(0, std::char_traits<char>::length(ScrambledPasswordPrefix));
            UnscrambleFromHex(stored, phrase.c_str());
            *secret.value = stored.substr(0, SharePasswordChars);
            *secret.stored = StoredPassword::Scrambled;
        } else {
            *secret.stored = StoredPassword::Unreadable;
        }
    } else if (stored.size() > SharePasswordChars) {
        *secret.stored = StoredPassword::TooLong;
    } else {
        *secret.value = stored;
        *secret.stored = StoredPassword::Clear;
    }
}

bool SavePassword(ProfileStore& store, const std::string& phrase, const SecretKey& secret) {
    const StoredPassword stored = *secret.stored;
    // A line that could not be read or used is not ours to rewrite, nor is any line
    // without a phrase to scramble it with: it stays as it stands.
    if (!IsKeyPhrase(phrase) || stored == StoredPassword::Unreadable ||
        stored == StoredPassword::TooLong) {
        return true;
    }
    std::string text = *secret.value;
    if (!text.empty()) {
        if (ScrambleToHex(text, phrase.c_str()) != ScrambleStatus::Ok) {
            return true;  // longer than the scrambler takes: never written in the clear
        }
        text = ScrambledPasswordPrefix + text;
    }
    return store.WriteText(ShareSection, secret.key, text.c_str());
}

// The note for one password, named as the file names it.
std::string NoteFor(StoredPassword stored, const std::string& name, bool phraseSet) {
    switch (stored) {
        case StoredPassword::None:
        case StoredPassword::Scrambled:
            return {};
        case StoredPassword::Clear:
            return phraseSet ? std::string()
                             : "The [share] " + name +
                                   " stays in the clear in kvncoord.ini: no key phrase is set "
                                   "to scramble it with (see docs/settings.md)";
        case StoredPassword::Unreadable:
            return "The [share] " + name +
                   " is stored scrambled and no key phrase is set to read it: " +
                   (name == "password"            ? "sharing logs in without one"
                    : name == "sentinel_password" ? "sharing asks the sentinels without one"
                                                  : "sharing goes on without it");
        case StoredPassword::Typed:
            return phraseSet ? std::string()
                             : "The [share] " + name +
                                   " set in the Sharing dialog is used until the close and not "
                                   "kept: no key phrase is set to scramble it with";
        case StoredPassword::TooLong:
            return "The [share] " + name +
                   " is longer than 127 characters: it is not used, and its line is left as "
                   "it is";
    }
    return {};
}

}  // namespace

void LoadShareSettingsFrom(ProfileStore& store, const std::string& phrase) {
    bool seen = false;
    for (const NumberKey& n : Numbers()) {
        std::string text = store.ReadText(ShareSection, n.key, Missing, TextRoom);
        if (text == Missing) {
            *n.value = n.def;
            continue;
        }
        seen = true;
        const int32_t value = ParseProfileLong(text);
        *n.value = value >= n.low && value <= n.high ? value : n.def;
    }
    for (const TextKey& t : Texts()) {
        std::string text = ReadKey(store, t.key, t.def, seen);
        *t.value = text.substr(0, t.chars);
    }
    for (const SecretKey& secret : Secrets()) {
        LoadPassword(store, phrase, secret, seen);
    }
    cfg::share::written = seen;
}

bool SaveShareSettingsTo(ProfileStore& store, const std::string& phrase) {
    if (!cfg::share::written) {
        return true;
    }
    auto number = [&](const char* key, int32_t value) {
        return WriteProfileLongTo(store, ShareSection, key, value);
    };
    auto text = [&](const char* key, const std::string& value) {
        return store.WriteText(ShareSection, key, value.c_str());
    };
    // Every write is made, whether or not one before it failed.
    bool ok = number("enabled", cfg::share::enabled);
    ok = text("host", cfg::share::host) && ok;
    ok = number("port", cfg::share::port) && ok;
    ok = text("user", cfg::share::user) && ok;
    ok = SavePassword(store, phrase, Secrets()[0]) && ok;
    ok = text("group", cfg::share::group) && ok;
    ok = number("stream_length", cfg::share::stream_length) && ok;
    ok = number("advice_ttl", cfg::share::advice_ttl) && ok;
    ok = number("connect_timeout_ms", cfg::share::connect_timeout_ms) && ok;
    ok = number("tls", cfg::share::tls) && ok;
    ok = text("tls_ca_file", cfg::share::tls_ca_file) && ok;
    ok = text("tls_server_name", cfg::share::tls_server_name) && ok;
    ok = text("tls_client_cert", cfg::share::tls_client_cert) && ok;
    ok = SavePassword(store, phrase, Secrets()[1]) && ok;
    ok = text("sentinels", cfg::share::sentinels) && ok;
    ok = text("master_name", cfg::share::master_name) && ok;
    ok = text("sentinel_user", cfg::share::sentinel_user) && ok;
    ok = SavePassword(store, phrase, Secrets()[2]) && ok;
    return ok;
}

std::string SharePasswordNote(const std::string& phrase) {
    const bool phraseSet = IsKeyPhrase(phrase);
    std::string note = NoteFor(cfg::share::storedPassword, "password", phraseSet);
    const std::string cert =
        NoteFor(cfg::share::storedCertPassword, "tls_client_cert_password", phraseSet);
    if (!cert.empty()) {
        note += (note.empty() ? "" : "\r\n") + cert;
    }
    const std::string sentinel =
        NoteFor(cfg::share::storedSentinelPassword, "sentinel_password", phraseSet);
    if (!sentinel.empty()) {
        note += (note.empty() ? "" : "\r\n") + sentinel;
    }
    return note;
}
