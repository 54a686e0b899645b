// The sharing dialog's fields: what they show, and the settings they give or why not.
#include "dialogs/share_form.h"

#include <gtest/gtest.h>

namespace {

// Every value is set explicitly, including the stream length and advice time that have no field,
// so that the tests can tell a kept value from a lost one.
SharePrefs Current() {
    SharePrefs p;
    p.enabled = false;
    p.host = "127.0.0.1";
    p.port = 6379;
    p.user = "coord";
    p.password = "old secret";
    p.group = "harvex";
    p.streamLength = 5000;
    p.adviceTtlSeconds = 90;
    return p;
}

}  // namespace

TEST(ShareForm, TheFieldsShowTheSettingsButNeverThePassword) {
    const ShareFields f = FieldsFromPrefs(Current());
    EXPECT_EQ(f.host, "127.0.0.1");
    EXPECT_EQ(f.port, "6379");
    EXPECT_EQ(f.user, "coord");
    EXPECT_EQ(f.password, "");
    EXPECT_EQ(f.group, "harvex");
    EXPECT_NE(PasswordHint(Current(), true).find("leave empty to keep"), std::string::npos);
    // Default settings hold no password. The second argument changes the hint: with true it says
    // none is set, with false that a password is not kept.
    EXPECT_EQ(PasswordHint(SharePrefs{}, true), "None set.");
    EXPECT_NE(PasswordHint(SharePrefs{}, false).find("not kept"), std::string::npos);
}

TEST(ShareForm, ThePasswordIsKeptReplacedOrDroppedWithTheUser) {
    struct Case {
        const char* user;
        const char* typed;
        const char* password;
    };
    // With a user, an empty field keeps the stored password and a typed one replaces it. Without a
    // user the password is dropped, even if one was typed.
    const Case cases[] = {
        {"coord", "", "old secret"},
        {"coord", "new one", "new one"},
        {"", "", ""},
        {"", "typed but no user", ""},
    };
    for (const Case& c : cases) {
        ShareFields f = FieldsFromPrefs(Current());
        f.enabled = true;
        f.user = c.user;
        f.password = c.typed;
        // The second argument supplies what the fields cannot: the stored password and the
        // settings without a field.
        const ShareFormResult r = PrefsFromFields(f, Current());
        EXPECT_FALSE(r.problem) << c.user << "/" << c.typed;
        EXPECT_EQ(r.prefs.password, c.password) << c.user << "/" << c.typed;
        EXPECT_TRUE(r.prefs.enabled);
        EXPECT_EQ(r.prefs.streamLength, 5000);  // not in the dialog: kept
        EXPECT_EQ(r.prefs.adviceTtlSeconds, 90);
    }
}

TEST(ShareForm, FieldsThatCannotBeUsedSayWhyWithoutThePassword) {
    struct Case {
        const char* host;
        const char* port;
        const char* group;
        const char* problemHas;  // empty: usable
    };
    // Ports run from 1 to 65535 in digits alone, so 65535 passes while 0, 65536, "63a9" and
    // "+6379" fail. Host and group must not be empty, and a group may not contain a colon.
    const Case cases[] = {
        {"redis.lan", "6380", "office", ""},      {"redis.lan", "65535", "office", ""},
        {"", "6379", "office", "host"},           {"redis.lan", "", "office", "port"},
        {"redis.lan", "0", "office", "port"},     {"redis.lan", "65536", "office", "port"},
        {"redis.lan", "99999", "office", "port"}, {"redis.lan", "63a9", "office", "port"},
        {"redis.lan", "+6379", "office", "port"}, {"redis.lan", "6379", "", "group"},
        {"redis.lan", "6379", "a:b", "group"},
    };
    for (const Case& c : cases) {
        ShareFields f = FieldsFromPrefs(Current());
        f.host = c.host;
        f.port = c.port;
        f.group = c.group;
        // Typed in every case, so that a message repeating the fields would give it away.
        f.password = "typed secret";
        const ShareFormResult r = PrefsFromFields(f, Current());
        if (*c.problemHas == '\0') {
            EXPECT_FALSE(r.problem) << c.host << ":" << c.port << " " << c.group;
            EXPECT_EQ(r.prefs.port, std::stoi(c.port));
        } else {
            // Stops the test here on failure, because the next lines dereference the problem.
            ASSERT_TRUE(r.problem) << c.host << ":" << c.port << " " << c.group;
            EXPECT_NE(r.problem->find(c.problemHas), std::string::npos) << *r.problem;
            // The word occurs in both the typed and the stored password, so one search covers
            // both.
            EXPECT_EQ(r.problem->find("secret"), std::string::npos);
        }
    }
}

TEST(ShareForm, TheClientCertificatesPasswordIsKeptReplacedOrDroppedWithItsFile) {
    SharePrefs current = Current();
    current.tls = true;
    current.tlsClientCert = "C:\\certs\\coord.pfx";
    current.tlsClientCertPassword = "old pfx";
    const ShareFields shown = FieldsFromPrefs(current);
    EXPECT_TRUE(shown.tls);
    EXPECT_EQ(shown.tlsClientCert, current.tlsClientCert);
    EXPECT_EQ(shown.tlsClientCertPassword, "");
    struct Case {
        const char* file;
        const char* typed;
        const char* password;
    };
    const Case cases[] = {
        {"C:\\certs\\coord.pfx", "", "old pfx"},
        {"C:\\certs\\other.pfx", "new pfx", "new pfx"},
        {"", "", ""},
        {"", "typed but no file", ""},
    };
    for (const Case& c : cases) {
        ShareFields f = shown;
        f.tlsClientCert = c.file;
        f.tlsClientCertPassword = c.typed;
        const ShareFormResult r = PrefsFromFields(f, current);
        EXPECT_FALSE(r.problem) << c.file << "/" << c.typed;
        EXPECT_EQ(r.prefs.tlsClientCertPassword, c.password) << c.file << "/" << c.typed;
        EXPECT_EQ(r.prefs.tlsClientCert, c.file);
    }
    ShareFields blank = shown;
    blank.tlsServerName = "two words";
    const ShareFormResult r = PrefsFromFields(blank, current);
    ASSERT_TRUE(r.problem);
    EXPECT_NE(r.problem->find("certificate's name"), std::string::npos) << *r.problem;
}

TEST(ShareForm, SentinelsReplaceTheHostAndTheirPasswordGoesWithTheirUser) {
    SharePrefs current = Current();
    current.sentinels = "10.0.0.5:26379,10.0.0.6:26379";
    current.masterName = "office-master";
    current.sentinelUser = "lookup";
    current.sentinelPassword = "old lookup";
    const ShareFields shown = FieldsFromPrefs(current);
    EXPECT_EQ(shown.sentinels, current.sentinels);
    EXPECT_EQ(shown.masterName, "office-master");
    EXPECT_EQ(shown.sentinelUser, "lookup");
    EXPECT_EQ(shown.sentinelPassword, "");
    struct Case {
        const char* user;
        const char* typed;
        const char* password;
    };
    const Case cases[] = {
        {"lookup", "", "old lookup"},
        {"lookup", "new lookup", "new lookup"},
        {"", "typed but no user", ""},
    };
    for (const Case& c : cases) {
        ShareFields f = shown;
        f.host = "";  // not used beside sentinels
        f.port = "";
        f.sentinelUser = c.user;
        f.sentinelPassword = c.typed;
        const ShareFormResult r = PrefsFromFields(f, current);
        EXPECT_FALSE(r.problem) << c.user << "/" << c.typed << ": " << r.problem.value_or("");
        EXPECT_EQ(r.prefs.sentinelPassword, c.password) << c.user << "/" << c.typed;
        EXPECT_EQ(r.prefs.password, "old secret");  // the data nodes' own is apart
    }
    ShareFields bad = shown;
    bad.sentinels = "10.0.0.5:26379, 10.0.0.6";
    const ShareFormResult r = PrefsFromFields(bad, current);
    ASSERT_TRUE(r.problem);
    EXPECT_NE(r.problem->find("\"10.0.0.6\""), std::string::npos) << *r.problem;
    EXPECT_EQ(SecretHint(true, true), "Set: leave empty to keep it.");
}
