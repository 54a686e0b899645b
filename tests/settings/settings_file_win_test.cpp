// The settings file on the real private profile functions, in the Windows directory of
// the test prefix. Every case starts from a known file.
#include <gtest/gtest.h>

#include <string>

#include "dupes/dupe_settings.h"
#include "settings/key_phrase.h"
#include "settings/profile_win.h"
#include "settings/settings_file.h"
#include "settings/settings_values.h"
#include "tests/settings/settings_file_helpers_win.h"
#include "tests/support/file_error_print.h"
#include "tests/support/temp_dir.h"
#include "util/text_utils.h"
#include "util/win32.h"

namespace {

constexpr const char* Phrase = "distant copper lanterns glowing";

// Each case runs with a usable key phrase, and TearDown removes both the file and the variable so
// that neither reaches the next case. The cfg values are globals that the fixture does not reset,
// so a case has to call LoadSettings before it relies on them.
class SettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override { SetEnvironment(KeyPhraseVariable, Phrase); }
    void TearDown() override {
        StartSettingsFile(nullptr);
        SetEnvironment(KeyPhraseVariable, nullptr);
    }
};

bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

TEST_F(SettingsFileTest, NoFileGivesDefaultsAndTheSaveCreatesACompleteFile) {
    StartSettingsFile(nullptr);
    // A value other than the default, so that the 2048 expected below must come from the load.
    cfg::dupe::count = 1;
    LoadSettings();
    EXPECT_TRUE(SettingsLoaded);
    EXPECT_EQ(cfg::dupe::count, 2048);
    EXPECT_STREQ(cfg::fbbs::name, "files.bbs");
    // The expected style is worked out from the real screen, since the default depends on its
    // width: 640 pixels give 1, 1024 give 0.
    EXPECT_EQ(cfg::miscpref::style, GetSystemMetrics(SM_CXSCREEN) < 800 ? 1 : 0);
    EXPECT_EQ(SaveSettings(), std::nullopt);

    std::string text = ReadSettingsBytes();
    EXPECT_EQ(WholeFileProblems(text), "");
    EXPECT_EQ(ValueIn(text, "dupe", "count"), "2048");
    // 12632256 is 0xC0C0C0; colours are stored in decimal.
    EXPECT_EQ(ValueIn(text, "color", "0"), "12632256");
    EXPECT_EQ(ValueIn(text, "color_revision", "color_revision"), "2");
    std::size_t last = 0;
    for (const char* section :
         {"[misc]", "[log]", "[dupe]", "[dupe_file]", "[miscpref]", "[disconnect]", "[auth]",
          "[autosave]", "[encryption]", "[fbbs]", "[browse]", "[header_column_width]", "[color]",
          "[color_i]", "[custom_color]", "[color_revision]"}) {
        // The closing bracket is part of the search text, so "[color]" cannot match "[color_i]"
        // and "[dupe]" cannot match "[dupe_file]".
        std::size_t at = text.find(section);
        ASSERT_NE(at, std::string::npos) << section;
        // The first section may stand at offset 0 while last is still 0, hence the + 1. For later
        // sections the offset cannot repeat, so the test amounts to a strict order.
        EXPECT_GT(at + 1, last) << section << " out of order";
        last = at;
    }
    // find gives npos when the text is absent, and npos is not below the size. The match also
    // requires the two keys to be neighbours with a CRLF between them.
    EXPECT_LT(text.find("dupefile=1\r\ndelete=1"), text.size());
    EXPECT_FALSE(Exists(SettingsPath() + ".new"));
}

TEST_F(SettingsFileTest, OtherKeysAndThePasswordSurviveByteForByte) {
    StartSettingsFile(
        "[auth]\r\nname=someone\r\npassword=hunter2 \"quoted\"\r\n"
        "[extra]\r\nfoo=bar\r\n");
    LoadSettings();
    EXPECT_STREQ(cfg::auth::name, "someone");
    SaveSettings();
    std::string text = ReadSettingsBytes();
    // The raw text is compared, not parsed values, so a change in the quotes, the order of the
    // keys or the line ends would show.
    EXPECT_NE(text.find("[auth]\r\nname=someone\r\npassword=hunter2 \"quoted\"\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[extra]\r\nfoo=bar\r\n"), std::string::npos);
    EXPECT_EQ(WholeFileProblems(text), "");
}

TEST_F(SettingsFileTest, BadValuesLoadAsDefinedValues) {
    const std::string longName(300, 'n');
    const std::string file =
        "[dupe]\r\ncount=0x800\r\nsave=junk\r\n[dupe_file]\r\ncount=-5\r\n"
        "[auth]\r\nname=" +
        longName +
        "\r\n[misc]\r\nno equals sign here\r\nmaxxref=\r\n"
        "[color]\r\n0=8388608\r\n10=77\r\n[color_i]\r\n0=0\r\n"
        "[custom_color]\r\n3=" +
        std::string(40, '9') + "\r\n";
    StartSettingsFile(file.c_str());
    LoadSettings();
    // The number ends at the first character that is not a digit, so "0x800" gives 0 and not 2048.
    // A key that is present but unreadable gives 0 too; it does not fall back to the default 2048.
    EXPECT_EQ(cfg::dupe::count, 0);
    EXPECT_EQ(cfg::dupe_file::count, -5);
    EXPECT_EQ(cfg::dupe::save, 0);
    EXPECT_EQ(std::string(cfg::auth::name), std::string(127, 'n'));
    EXPECT_EQ(cfg::misc::maxxref, 999);  // an empty value is no value
    // The file holds 8388608 (0x800000) in color slot 0 and 0 in color_i slot 0. The load
    // recognises this pair and replaces both halves, giving 0xC0C0C0 and 0x800000.
    EXPECT_EQ(cfg::color[0], 0xC0C0C0u);
    EXPECT_EQ(cfg::color_i[0], 0x800000u);
    EXPECT_EQ(cfg::color[10], 0x006000u);                                // no revision: renewed
    // The number is still too large for 32 bits, so it stops at the largest signed value and does
    // not wrap.
    EXPECT_EQ(cfg::custom_color[3], static_cast<ColorRef>(2147483647));  // the first 31 nines
    SaveSettings();
    std::string text = ReadSettingsBytes();
    EXPECT_EQ(WholeFileProblems(text), "");
    // The save writes what was loaded, so the bad texts are gone from the file afterwards.
    EXPECT_EQ(ValueIn(text, "dupe", "count"), "0");
    EXPECT_EQ(ValueIn(text, "auth", "name"), std::string(127, 'n'));
    EXPECT_EQ(ValueIn(text, "color_revision", "color_revision"), "2");
}

TEST_F(SettingsFileTest, TheKeyIsStoredScrambledAndComesBack) {
    StartSettingsFile(nullptr);
    LoadSettings();
    CopyBounded(cfg::encryption::key, "my secret key", EncryptionKeySize);
    SaveSettings();
    std::string stored = ValueIn(ReadSettingsBytes(), "encryption", "key");
    // Each of the 13 characters is stored as two hex digits, which makes 26.
    EXPECT_EQ(stored.size(), 26u);
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);

    // The key in memory is emptied first, so the match after the load can come from the file
    // alone.
    CopyBounded(cfg::encryption::key, "", EncryptionKeySize);
    LoadSettings();
    EXPECT_STREQ(cfg::encryption::key, "my secret key");

    // The longest key the buffer holds: 254 stored characters, all read back.
    const std::string longest(127, '~');
    CopyBounded(cfg::encryption::key, longest.c_str(), EncryptionKeySize);
    SaveSettings();
    EXPECT_EQ(ValueIn(ReadSettingsBytes(), "encryption", "key").size(), 254u);
    LoadSettings();
    EXPECT_EQ(std::string(cfg::encryption::key), longest);
}

TEST_F(SettingsFileTest, WithoutAPhraseTheStoredKeySurvivesByteForByte) {
    const std::string longKey(300, 'C');  // longer than any read of the key
    // Null removes the variable and "too short" supplies just two words; neither gives a usable
    // phrase.
    for (const char* phrase : {static_cast<const char*>(nullptr), "too short"}) {
        // The short text has mixed case and an odd length of 7, so reading it as hex and writing
        // it again would alter it.
        for (const std::string& stored : {std::string("0a1B2c3"), longKey}) {
            SetEnvironment(KeyPhraseVariable, phrase);
            std::string file = "[encryption]\r\nenable=1\r\nkey=" + stored + "\r\n";
            StartSettingsFile(file.c_str());
            LoadSettings();
            EXPECT_STREQ(cfg::encryption::key, "");
            // The key in memory is empty at this point. The save must not write that empty value
            // over the stored one.
            SaveSettings();
            std::string text = ReadSettingsBytes();
            EXPECT_EQ(ValueIn(text, "encryption", "key"), stored);
            EXPECT_NE(text.find("key=" + stored + "\r\n"), std::string::npos);
        }
    }
}

TEST_F(SettingsFileTest, AReadOnlyFileIsLeftAsItIs) {
    const char* contents = "[dupe]\r\ncount=77\r\n";
    StartSettingsFile(contents);
    // TearDown can still delete the file, because StartSettingsFile clears this attribute first.
    ASSERT_TRUE(SetFileAttributesA(SettingsPath().c_str(), FILE_ATTRIBUTE_READONLY));
    LoadSettings();
    EXPECT_EQ(cfg::dupe::count, 77);
    // This differs from the stored 77, so a save that got through would change the bytes compared
    // below.
    cfg::dupe::count = 5;
    const std::optional<FileError> failed = SaveSettings();
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->path, SettingsPath());
    EXPECT_EQ(failed->code, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Describe(*failed), SettingsPath() + ": the file is read-only");
    // A refused save must report the settings file's own path, leave its contents alone and leave
    // no ".new" copy behind.
    EXPECT_EQ(ReadSettingsBytes(), contents);
    EXPECT_FALSE(Exists(SettingsPath() + ".new"));
}

TEST_F(SettingsFileTest, AStaleCopyFromAnInterruptedSaveIsNotUsed) {
    StartSettingsFile("[dupe]\r\ncount=77\r\n");
    {
        // The read-only attribute governs later opens, so this handle can still write. It makes
        // the leftover copy one that cannot be deleted or overwritten until the attribute is
        // cleared.
        HANDLE stale = CreateFileA((SettingsPath() + ".new").c_str(), GENERIC_WRITE, 0, nullptr,
                                   CREATE_ALWAYS, FILE_ATTRIBUTE_READONLY, nullptr);
        ASSERT_NE(stale, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        // The copy sets save=9 and has no count. Had the new save started from it, count=77 would
        // be lost or save would be 9. The length is 16 bytes: 8 for the section line and 8 for the
        // key line.
        WriteFile(stale, "[dupe]\r\nsave=9\r\n", 16, &written, nullptr);
        CloseHandle(stale);
    }
    LoadSettings();
    SaveSettings();
    std::string text = ReadSettingsBytes();
    EXPECT_EQ(ValueIn(text, "dupe", "count"), "77");
    EXPECT_EQ(ValueIn(text, "dupe", "save"), "0");
    EXPECT_FALSE(Exists(SettingsPath() + ".new"));
}

TEST(ProfileLong, OnARealFile) {
    TempDir dir;
    const std::string file = dir / "profile_long.ini";
    // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit an int
    // before the minus is applied. A result other than 0 means the write succeeded.
    EXPECT_NE(WriteProfileLong("s", "n", -2147483647 - 1, file.c_str()), 0);
    EXPECT_EQ(ReadProfileLong("s", "n", 0, file.c_str()), -2147483647 - 1);
    WritePrivateProfileStringA("s", "hex", "0x800", file.c_str());
    // The text has 32 characters, 30 zeros and "12". The read keeps 31 of them, so the final 2 is
    // cut off and the value is 1.
    WritePrivateProfileStringA("s", "long", (std::string(30, '0') + "12").c_str(), file.c_str());
    WritePrivateProfileStringA("s", "spaced", "  -5  ", file.c_str());
    // The default 9 differs from each expected result here, so a fallback to it could not pass for
    // a parsed value.
    EXPECT_EQ(ReadProfileLong("s", "hex", 9, file.c_str()), 0);
    EXPECT_EQ(ReadProfileLong("s", "long", 9, file.c_str()), 1);
    EXPECT_EQ(ReadProfileLong("s", "spaced", 9, file.c_str()), -5);
    // The default is returned as given, whether the key or its whole section is missing.
    EXPECT_EQ(ReadProfileLong("s", "missing", 42, file.c_str()), 42);
    EXPECT_EQ(ReadProfileLong("nosection", "n", -3, file.c_str()), -3);
}

TEST(KeyPhraseSource, VariableFirstThenTheProfileFile) {
    const char* profile = std::getenv("USERPROFILE");
    ASSERT_NE(profile, nullptr);
    const std::string file = std::string(profile) + "\\" + KeyPhraseFileName;
    // A phrase file already in the profile directory would be found once the variable is removed,
    // and the empty result expected below would fail.
    DeleteFileA(file.c_str());

    SetEnvironment(KeyPhraseVariable, Phrase);
    EXPECT_EQ(FindKeyPhrase(), Phrase);
    SetEnvironment(KeyPhraseVariable, nullptr);
    EXPECT_EQ(FindKeyPhrase(), "");

    HANDLE out = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    const std::string contents = std::string(Phrase) + "\r\nsecond line\r\n";
    DWORD written = 0;
    WriteFile(out, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
    CloseHandle(out);
    // The variable is still unset, so the phrase comes from the file. Just its first line counts,
    // without the line end.
    EXPECT_EQ(FindKeyPhrase(), Phrase);
    DeleteFileA(file.c_str());
}
