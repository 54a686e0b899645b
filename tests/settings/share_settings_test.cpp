// The [share] section: its defaults, its bounds, and the password kept scrambled.
#include <gtest/gtest.h>

#include <string>

#include "dupes/dupe_settings.h"
#include "settings/scrambler.h"
#include "settings/share_settings.h"
#include "settings/share_settings_io.h"
#include "tests/settings/memory_profile.h"

namespace {

// Tests that pass Phrase can scramble passwords at a save and read them back at a load. Those that
// pass NoPhrase run the same calls with no key phrase, where a scrambled line cannot be read and a
// password is never newly written.
constexpr const char* Phrase = "distant copper lanterns glowing";
constexpr const char* NoPhrase = "";

// The marker keeps an absent key apart from one stored empty. Both occur below: a save with a
// phrase writes an empty password as "", while a password held back for want of a phrase leaves no
// key at all.
std::string Stored(const MemoryProfile& file, const char* key) {
    const std::string* value = file.Find("share", key);
    return value == nullptr ? "<missing>" : *value;
}

// The keys go in through WriteText, which records them like a save's own writes. The record is
// therefore cleared before the file is returned, so that file.writes later lists only what
// SaveShareSettingsTo wrote.
MemoryProfile FileWith(std::initializer_list<std::pair<const char*, const char*>> keys) {
    MemoryProfile file;
    for (auto [key, value] : keys) {
        file.WriteText("share", key, value);
    }
    file.writes.clear();
    return file;
}

}  // namespace

// Loading replaces the cfg::share values left by an earlier test and notes that the file has no
// section. The save then reports success without writing anything, so a user who never touched
// sharing gets no [share] section.
TEST(SharePrefs, AFileWithoutTheSectionGetsTheDefaultsAndNoSectionAtClose) {
    MemoryProfile file;
    LoadShareSettingsFrom(file, Phrase);
    const SharePrefs s = CurrentSharePrefs();
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.host, "127.0.0.1");
    EXPECT_EQ(s.port, 6379);
    EXPECT_EQ(s.user, "");
    EXPECT_EQ(s.password, "");
    EXPECT_EQ(s.group, "harvex");
    EXPECT_EQ(s.adviceTtlSeconds, ShareDefaultAdviceTtl);
    EXPECT_EQ(s.connectTimeoutMs, ShareDefaultConnectTimeoutMs);
    EXPECT_TRUE(SaveShareSettingsTo(file, Phrase));
    EXPECT_TRUE(file.writes.empty());
    EXPECT_EQ(SharePasswordNote(Phrase), "");
}

// The file holds eight keys but the save writes all eighteen, in a fixed order: once the section
// exists, the keys it lacks are filled in too.
TEST(SharePrefs, ASectionIsReadAndWrittenBackInItsOrder) {
    MemoryProfile file = FileWith({{"enabled", "1"},
                                   {"host", "redis.example.org"},
                                   {"port", "6380"},
                                   {"user", "coord"},
                                   {"group", "office"},
                                   {"stream_length", "50000"},
                                   {"advice_ttl", "120"},
                                   {"connect_timeout_ms", "1500"}});
    LoadShareSettingsFrom(file, Phrase);
    const SharePrefs s = CurrentSharePrefs();
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(s.host, "redis.example.org");
    EXPECT_EQ(s.port, 6380);
    EXPECT_EQ(s.user, "coord");
    EXPECT_EQ(s.group, "office");
    // CurrentSharePrefs raises a stream length that is below the sum of the two lists' counts, so
    // this value comes through unchanged only while those counts add up to 50000 or less.
    EXPECT_EQ(s.streamLength, 50000);
    EXPECT_EQ(s.adviceTtlSeconds, 120);
    EXPECT_EQ(s.connectTimeoutMs, 1500);
    EXPECT_TRUE(SaveShareSettingsTo(file, Phrase));
    EXPECT_EQ(
        file.writes,
        (std::vector<std::string>{
            "share.enabled", "share.host", "share.port", "share.user", "share.password",
            "share.group", "share.stream_length", "share.advice_ttl", "share.connect_timeout_ms",
            "share.tls", "share.tls_ca_file", "share.tls_server_name", "share.tls_client_cert",
            "share.tls_client_cert_password", "share.sentinels", "share.master_name",
            "share.sentinel_user", "share.sentinel_password"}));
    EXPECT_EQ(Stored(file, "port"), "6380");
    // No password was given, yet the key is written with an empty value; Stored would return
    // "<missing>" had it been left out.
    EXPECT_EQ(Stored(file, "password"), "");
}

// A number out of range is replaced by its default and not moved to the nearest bound: port 70000
// becomes ShareDefaultPort, not 65535.
TEST(SharePrefs, NumbersOutOfTheirRangeTakeTheirDefaults) {
    MemoryProfile file = FileWith({{"port", "70000"},
                                   {"advice_ttl", "1"},
                                   {"connect_timeout_ms", "-5"},
                                   {"stream_length", "0"}});
    LoadShareSettingsFrom(file, Phrase);
    EXPECT_EQ(cfg::share::port, ShareDefaultPort);
    EXPECT_EQ(cfg::share::advice_ttl, ShareDefaultAdviceTtl);
    EXPECT_EQ(cfg::share::connect_timeout_ms, ShareDefaultConnectTimeoutMs);
    // This reads the loaded value in cfg::share directly, because CurrentSharePrefs could raise
    // the length to fit the lists and hide what the load chose.
    EXPECT_EQ(cfg::share::stream_length, ShareDefaultStreamLength);
}

TEST(SharePrefs, TheStreamHoldsAtLeastWhatTheListsHold) {
    MemoryProfile file = FileWith({{"stream_length", "100"}});
    LoadShareSettingsFrom(file, Phrase);
    // The counts are globals shared with other tests, so they are put back at the end. The check
    // between is an EXPECT, which lets the restoring lines run even when it fails.
    const int32_t subject = cfg::dupe::count;
    const int32_t fileCount = cfg::dupe_file::count;
    cfg::dupe::count = 3000;
    cfg::dupe_file::count = 5000;
    // 3000 subjects and 5000 files need 8000 places, so the stored 100 gives way. The counts
    // changed after the load, which shows that the minimum is worked out when the prefs are asked
    // for.
    EXPECT_EQ(CurrentSharePrefs().streamLength, 8000);
    cfg::dupe::count = subject;
    cfg::dupe_file::count = fileCount;
}

TEST(SharePrefs, AClearPasswordIsUsedAndKeptScrambledFromTheNextCloseOn) {
    // The password has blanks, number signs and a two-byte UTF-8 character, all of which must
    // survive scrambling and reading back byte for byte.
    MemoryProfile file = FileWith({{"password", "s3cret ## \xC3\xA9"}});
    LoadShareSettingsFrom(file, Phrase);
    EXPECT_EQ(cfg::share::password, "s3cret ## \xC3\xA9");
    EXPECT_EQ(SharePasswordNote(Phrase), "");
    ASSERT_TRUE(SaveShareSettingsTo(file, Phrase));
    const std::string stored = Stored(file, "password");
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // stored text begins with the prefix.
    EXPECT_EQ(stored.rfind(ScrambledPasswordPrefix, 0), 0u) << stored;
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);

    // Another value is put in first, so the next check passes only if the load really unscrambled
    // the line in the file.
    cfg::share::password = "other";
    LoadShareSettingsFrom(file, Phrase);
    EXPECT_EQ(cfg::share::password, "s3cret ## \xC3\xA9");
    EXPECT_EQ(cfg::share::storedPassword, StoredPassword::Scrambled);
    ASSERT_TRUE(SaveShareSettingsTo(file, Phrase));
    EXPECT_EQ(Stored(file, "password"), stored);  // the same text scrambles the same way
}

TEST(SharePrefs, WithoutAPhraseThePasswordLineStaysAsWrittenAndTheNoteSaysWhy) {
    struct Case {
        const char* line;
        const char* used;
        StoredPassword form;
        const char* noteHas;
    };
    // One character over the limit, the shortest password that is refused. The string must outlive
    // the cases, since the third one keeps a pointer into it.
    const std::string tooLong(SharePasswordChars + 1, 'p');
    const Case cases[] = {
        {"in clear", "in clear", StoredPassword::Clear, "stays in the clear"},
        {"scrambled:0A1B2C", "", StoredPassword::Unreadable, "no key phrase"},
        {tooLong.c_str(), "", StoredPassword::TooLong, "longer than 127"},
    };
    for (const Case& c : cases) {
        MemoryProfile file = FileWith({{"password", c.line}, {"user", "u"}});
        LoadShareSettingsFrom(file, NoPhrase);
        EXPECT_EQ(cfg::share::password, c.used) << c.line;
        EXPECT_EQ(cfg::share::storedPassword, c.form) << c.line;
        // The note must give the reason without quoting the password line. In the first case "in
        // the clear" passes both checks, since it does not contain the line "in clear".
        EXPECT_NE(SharePasswordNote(NoPhrase).find(c.noteHas), std::string::npos) << c.line;
        EXPECT_EQ(SharePasswordNote(NoPhrase).find(c.line), std::string::npos) << c.line;
        ASSERT_TRUE(SaveShareSettingsTo(file, NoPhrase));
        // The save must not replace a line it could not use. In the second and third cases the
        // password in memory is empty, and writing that would lose what the user had stored.
        EXPECT_EQ(Stored(file, "password"), c.line);
        EXPECT_EQ(Stored(file, "user"), "u");
    }
    // With a phrase, only the unusable lines stay as they are.
    MemoryProfile file = FileWith({{"password", tooLong.c_str()}});
    // A phrase does not help here: the line is refused for its length, so it is kept as it stands
    // and not scrambled.
    LoadShareSettingsFrom(file, Phrase);
    ASSERT_TRUE(SaveShareSettingsTo(file, Phrase));
    EXPECT_EQ(Stored(file, "password"), tooLong);
}

TEST(SharePrefs, SettingsThatCannotConnectSayWhy) {
    struct Case {
        const char* host;
        int32_t port;
        const char* group;
        bool usable;
    };
    // The ports 1, 0 and 65536 mark the edges of the accepted range, 1 to 65535. The group names
    // show that letters, digits, dot, hyphen and underscore pass, while a colon, a blank or a
    // non-ASCII byte does not.
    const Case cases[] = {
        {"127.0.0.1", 6379, "harvex", true}, {"redis-1.lan", 1, "a.b-c_D9", true},
        {"", 6379, "harvex", false},         {"two words", 6379, "harvex", false},
        {"host", 0, "harvex", false},        {"host", 65536, "harvex", false},
        {"host", 6379, "", false},           {"host", 6379, "has:colon", false},
        {"host", 6379, "has space", false},  {"host", 6379, "x\xC3\xA9", false},
    };
    for (const Case& c : cases) {
        SharePrefs s;
        s.host = c.host;
        s.port = c.port;
        s.group = c.group;
        // SharePrefsProblem returns a text only when something is wrong, so an empty result means
        // usable. The fields not set here keep their defaults, which must themselves be acceptable
        // for the usable cases to pass.
        EXPECT_EQ(!SharePrefsProblem(s).has_value(), c.usable) << c.host << " " << c.group;
    }
    SharePrefs s;
    s.host = "h";
    s.group = std::string(ShareGroupChars + 1, 'g');
    EXPECT_TRUE(SharePrefsProblem(s).has_value());
}

TEST(SharePrefs, StoringMarksTheSectionForWriting) {
    MemoryProfile file;
    LoadShareSettingsFrom(file, Phrase);
    SharePrefs s = CurrentSharePrefs();
    s.enabled = true;
    s.password = "new one";
    // The load found no section, so a save at this point would write nothing. StoreSharePrefs
    // lifts that, and the save below writes the whole section.
    StoreSharePrefs(s);
    ASSERT_TRUE(SaveShareSettingsTo(file, Phrase));
    EXPECT_EQ(Stored(file, "enabled"), "1");
    EXPECT_EQ(Stored(file, "password").rfind(ScrambledPasswordPrefix, 0), 0u);
    // Without a phrase a password set now is used but not written.
    MemoryProfile other;
    // The settings in memory still hold "new one" and go to a second, empty profile. Only the
    // password is held back; the other keys are written as usual.
    ASSERT_TRUE(SaveShareSettingsTo(other, NoPhrase));
    EXPECT_EQ(Stored(other, "password"), "<missing>");
    EXPECT_EQ(Stored(other, "enabled"), "1");
    // The note depends on the phrase passed to it as well as on the state in memory: the same
    // password gives a warning without a phrase and nothing with one.
    EXPECT_NE(SharePasswordNote(NoPhrase).find("not kept"), std::string::npos);
    EXPECT_EQ(SharePasswordNote(Phrase), "");
}

TEST(SharePrefs, TheTlsKeysAreReadBackAndTheCertificatesPasswordIsKeptScrambled) {
    MemoryProfile file = FileWith({{"tls", "1"},
                                   {"tls_ca_file", "C:\\certs\\office ca.pem"},
                                   {"tls_server_name", "10.0.0.7"},
                                   {"tls_client_cert", "coord.pfx"},
                                   {"tls_client_cert_password", "pfx s3cret"}});
    LoadShareSettingsFrom(file, Phrase);
    SharePrefs s = CurrentSharePrefs();
    EXPECT_TRUE(s.tls);
    EXPECT_EQ(s.tlsCaFile, "C:\\certs\\office ca.pem");
    EXPECT_EQ(s.tlsServerName, "10.0.0.7");
    EXPECT_EQ(s.tlsClientCert, "coord.pfx");
    EXPECT_EQ(s.tlsClientCertPassword, "pfx s3cret");
    EXPECT_FALSE(SharePrefsProblem(s));
    ASSERT_TRUE(SaveShareSettingsTo(file, Phrase));
    const std::string stored = Stored(file, "tls_client_cert_password");
    EXPECT_EQ(stored.rfind(ScrambledPasswordPrefix, 0), 0u) << stored;
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    // The file now holds the scrambled line, so this load takes the other path from the first one,
    // which read the password in clear.
    LoadShareSettingsFrom(file, Phrase);
    EXPECT_EQ(cfg::share::tls_client_cert_password, "pfx s3cret");
    EXPECT_EQ(cfg::share::storedCertPassword, StoredPassword::Scrambled);

    // Without a phrase the scrambled line cannot be read: the note names it.
    LoadShareSettingsFrom(file, NoPhrase);
    EXPECT_EQ(cfg::share::tls_client_cert_password, "");
    EXPECT_NE(SharePasswordNote(NoPhrase).find("tls_client_cert_password"), std::string::npos);

    // A file without the keys: TLS off, and names and paths that cannot be used say why.
    MemoryProfile none;
    LoadShareSettingsFrom(none, Phrase);
    EXPECT_FALSE(CurrentSharePrefs().tls);
    s = CurrentSharePrefs();
    // TLS is off in these prefs, yet its name and paths are still checked. Each fault is set
    // alone, with the server name cleared before the path is tried, so that one cannot stand in
    // for the other.
    s.tlsServerName = "has blank";
    EXPECT_TRUE(SharePrefsProblem(s));
    s.tlsServerName.clear();
    s.tlsCaFile = std::string(ShareTlsPathChars + 1, 'p');
    EXPECT_TRUE(SharePrefsProblem(s));
    s.tlsCaFile = "a\nb";
    EXPECT_TRUE(SharePrefsProblem(s));
}

TEST(SharePrefs, TheSentinelKeysAreReadBackAndTheirPasswordIsKeptScrambled) {
    MemoryProfile file = FileWith({{"host", ""},
                                   {"sentinels", "10.0.0.5:26379, 10.0.0.6:26379"},
                                   {"master_name", "office-master"},
                                   {"sentinel_user", "lookup"},
                                   {"sentinel_password", "sentinel s3cret"}});
    LoadShareSettingsFrom(file, Phrase);
    SharePrefs s = CurrentSharePrefs();
    EXPECT_EQ(s.sentinels, "10.0.0.5:26379, 10.0.0.6:26379");
    EXPECT_EQ(s.masterName, "office-master");
    EXPECT_EQ(s.sentinelUser, "lookup");
    EXPECT_EQ(s.sentinelPassword, "sentinel s3cret");
    // With sentinels the host is not used, so an empty one is no fault.
    EXPECT_FALSE(SharePrefsProblem(s));
    ASSERT_TRUE(SaveShareSettingsTo(file, Phrase));
    const std::string stored = Stored(file, "sentinel_password");
    EXPECT_EQ(stored.rfind(ScrambledPasswordPrefix, 0), 0u) << stored;
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    LoadShareSettingsFrom(file, Phrase);
    EXPECT_EQ(cfg::share::sentinel_password, "sentinel s3cret");
    EXPECT_EQ(cfg::share::storedSentinelPassword, StoredPassword::Scrambled);

    // The file still holds the scrambled line from the save above. Without the phrase the password
    // is left empty, and the note names the key and says what follows from it.
    LoadShareSettingsFrom(file, NoPhrase);
    EXPECT_EQ(cfg::share::sentinel_password, "");
    const std::string note = SharePasswordNote(NoPhrase);
    EXPECT_NE(note.find("sentinel_password"), std::string::npos) << note;
    EXPECT_NE(note.find("asks the sentinels without one"), std::string::npos) << note;

    // A file without the keys: no sentinels, Redis's usual master name.
    MemoryProfile none;
    LoadShareSettingsFrom(none, Phrase);
    EXPECT_EQ(CurrentSharePrefs().sentinels, "");
    EXPECT_EQ(CurrentSharePrefs().masterName, "mymaster");

    struct Case {
        const char* sentinels;
        const char* masterName;
        const char* problem;  // a part of the problem's text
    };
    // The first entry has no port and the second list has an empty entry between its commas. The
    // last two have a good list but a master name that is empty or holds a blank.
    const Case cases[] = {
        {"10.0.0.5", "m", "10.0.0.5"},
        {"10.0.0.5:26379,,10.0.0.6:1", "m", "host:port"},
        {"10.0.0.5:26379", "", "master's name"},
        {"10.0.0.5:26379", "two words", "master's name"},
    };
    for (const Case& c : cases) {
        s = CurrentSharePrefs();
        s.sentinels = c.sentinels;
        s.masterName = c.masterName;
        const std::optional<std::string> problem = SharePrefsProblem(s);
        // This has to stop the test on failure, because the next line dereferences the optional.
        ASSERT_TRUE(problem) << c.sentinels << "/" << c.masterName;
        EXPECT_NE(problem->find(c.problem), std::string::npos) << *problem;
    }
}
