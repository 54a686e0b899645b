// Reading and writing every setting, on a profile held in memory.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dupes/dupe_settings.h"
#include "settings/scrambler.h"
#include "settings/settings_io.h"
#include "settings/settings_values.h"
#include "tests/settings/memory_profile.h"
#include "tests/settings/saved_keys.h"
#include "util/text_utils.h"

namespace {

constexpr const char* Phrase = "distant copper lanterns glowing";
// At 800 or more the style defaults to 0, so this width keeps the narrow-screen default out of the
// other cases.
constexpr int32_t WideScreen = 1024;

// Saves whatever the cfg globals hold at the moment into a fresh profile. Call it after a load, or
// the result depends on the case that ran before.
MemoryProfile SavedFile(const std::string& phrase = Phrase) {
    MemoryProfile file;
    EXPECT_TRUE(SaveSettingsTo(file, phrase));
    return file;
}

// Tells an absent key from an empty value, which matters for the encryption key: it is stored as
// "" when no key is set.
std::string Stored(const MemoryProfile& file, const char* section, const char* key) {
    const std::string* value = file.Find(section, key);
    return value == nullptr ? "<missing>" : *value;
}

}  // namespace

TEST(Settings, NoFileGivesEveryDefaultAndTheSaveWritesEveryKeyInOrder) {
    MemoryProfile empty;
    LoadSettingsFrom(empty, WideScreen, Phrase);
    EXPECT_TRUE(SettingsLoaded);
    EXPECT_EQ(cfg::dupe::count, 2048);
    EXPECT_EQ(cfg::dupe_file::from, 0);
    EXPECT_EQ(cfg::misc::maxxref, 999);
    EXPECT_EQ(cfg::miscpref::maxlines, 16384);
    EXPECT_EQ(cfg::fbbs::key_83, 1);
    EXPECT_STREQ(cfg::fbbs::name, "files.bbs");
    EXPECT_STREQ(cfg::auth::name, "");
    EXPECT_STREQ(cfg::encryption::key, "");
    EXPECT_EQ(cfg::browse::alt, 1);
    EXPECT_EQ(cfg::header_column_width[5], 75);
    EXPECT_EQ(cfg::color, cfg::DefaultColor);
    EXPECT_EQ(cfg::color_i, cfg::DefaultColorI);
    EXPECT_EQ(cfg::custom_color, cfg::DefaultCustomColor);
    EXPECT_EQ(cfg::color_revision::color_revision, 2);

    MemoryProfile file = SavedFile();
    // Comparing the whole list checks the order and also that no key is left out or written twice.
    EXPECT_EQ(file.writes, SavedKeyNames());
    std::vector<std::string> sections;
    for (const auto& s : file.sections) {
        sections.push_back(s.name);
    }
    EXPECT_EQ(sections, (std::vector<std::string>{"misc", "log", "dupe", "dupe_file", "miscpref",
                                                  "disconnect", "auth", "autosave", "encryption",
                                                  "fbbs", "browse", "header_column_width", "color",
                                                  "color_i", "custom_color", "color_revision"}));
    EXPECT_EQ(Stored(file, "dupe", "count"), "2048");
    // Decimal for 0xC0C0C0, and on the next line for 0x800000.
    EXPECT_EQ(Stored(file, "color", "0"), "12632256");
    EXPECT_EQ(Stored(file, "color_i", "0"), "8388608");
    EXPECT_EQ(Stored(file, "fbbs", "name"), "files.bbs");
    EXPECT_EQ(Stored(file, "encryption", "key"), "");  // an empty key saves as an empty value
    EXPECT_EQ(Stored(file, "color_revision", "color_revision"), "2");
}

TEST(Settings, WhatWasLoadedIsSavedBack) {
    MemoryProfile file;
    file.WriteText("log", "mime", "1");
    file.WriteText("dupe", "count", "-5");
    // The round trip keeps the parsed value, not the text: "0x800" loads as 0 and is saved as "0".
    file.WriteText("dupe_file", "count", "0x800");
    file.WriteText("disconnect", "delete", "0");
    // The keys "else", "delete" and "83" cannot be C++ variable names, so their variables carry a
    // key_ prefix. The stored names must stay without it.
    file.WriteText("browse", "else", "7");
    file.WriteText("fbbs", "83", "0");
    file.WriteText("auth", "name", "someone");
    file.WriteText("header_column_width", "3", "120");
    // A colour is unsigned in memory but is read and written as a signed 32-bit number, so "-1"
    // loads as 0xFFFFFFFF and is saved as "-1" again.
    file.WriteText("custom_color", "15", "-1");
    // Leading spaces are skipped and the text after the digits is ignored, so this loads as 255
    // and is saved without either.
    file.WriteText("color", "17", "  255 trailing");
    LoadSettingsFrom(file, WideScreen, Phrase);
    EXPECT_EQ(cfg::log::mime, 1);
    EXPECT_EQ(cfg::dupe::count, -5);
    EXPECT_EQ(cfg::dupe_file::count, 0);
    EXPECT_EQ(cfg::disconnect::key_delete, 0);
    EXPECT_EQ(cfg::browse::key_else, 7);
    EXPECT_EQ(cfg::fbbs::key_83, 0);
    EXPECT_STREQ(cfg::auth::name, "someone");
    EXPECT_EQ(cfg::header_column_width[3], 120);
    EXPECT_EQ(cfg::custom_color[15], 0xFFFFFFFFu);
    EXPECT_EQ(cfg::color[17], 255u);

    MemoryProfile saved = SavedFile();
    EXPECT_EQ(Stored(saved, "dupe", "count"), "-5");
    EXPECT_EQ(Stored(saved, "dupe_file", "count"), "0");
    EXPECT_EQ(Stored(saved, "disconnect", "delete"), "0");
    EXPECT_EQ(Stored(saved, "browse", "else"), "7");
    EXPECT_EQ(Stored(saved, "auth", "name"), "someone");
    EXPECT_EQ(Stored(saved, "custom_color", "15"), "-1");
    EXPECT_EQ(Stored(saved, "color", "17"), "255");
}

// Both texts are 300 characters long but have different limits, 127 and 255, so one limit used for
// both would fail here.
TEST(Settings, TextsAreCutToTheirBuffers) {
    MemoryProfile file;
    file.WriteText("auth", "name", std::string(300, 'n').c_str());
    file.WriteText("fbbs", "name", std::string(300, 'f').c_str());
    LoadSettingsFrom(file, WideScreen, Phrase);
    EXPECT_EQ(std::string(cfg::auth::name), std::string(127, 'n'));
    EXPECT_EQ(std::string(cfg::fbbs::name), std::string(255, 'f'));
}

TEST(Settings, StyleDefaultFollowsTheScreenWidth) {
    struct Case {
        int32_t width;
        const char* stored;  // null: no key
        int32_t style;
    };
    // 799 and 800 stand on either side of the limit. At 640 the stored "0" wins over the default
    // 1, and at 1024 the stored "1" wins over the default 0. A width of 0 counts as narrow.
    const Case cases[] = {
        {799, nullptr, 1}, {800, nullptr, 0}, {640, "0", 0}, {1024, "1", 1}, {0, nullptr, 1},
    };
    for (const Case& c : cases) {
        MemoryProfile file;
        if (c.stored != nullptr) {
            file.WriteText("miscpref", "style", c.stored);
        }
        LoadSettingsFrom(file, c.width, Phrase);
        EXPECT_EQ(cfg::miscpref::style, c.style) << c.width;
    }
}

TEST(Settings, ColourFixUps) {
    struct Case {
        const char* color0;
        const char* colorI0;
        const char* color15;
        const char* colorI15;
        const char* revision;  // null: no key
        ColorRef loaded0, loadedI0, loaded15, loadedI15;
        const char* color10;  // stored slot 10 of color, and what loads
        ColorRef loaded10, loadedI10;
    };
    // In the first row both slots hold 0x800000 in color and 0 in color_i, and load as 0xC0C0C0
    // and 0x800000. The next two rows have just one half of that pair, or both colours equal, and
    // must load untouched: the fix needs both halves to match.
    const Case cases[] = {
        // The inverted pair of old files is put right, in slot 0 and in slot 15.
        {"8388608", "0", "8388608", "0", "2", 0xC0C0C0, 0x800000, 0xC0C0C0, 0x800000, "5", 5,
         0x00D800},
        // Any other pair loads unchanged.
        {"8388608", "1", "1", "0", "3", 0x800000, 1, 1, 0, "5", 5, 0x00D800},
        {"0", "0", "8388608", "8388608", "2", 0, 0, 0x800000, 0x800000, "5", 5, 0x00D800},
        // Without a revision of 2 or more, slot 10 gets its colours renewed.
        {"1", "2", "3", "4", nullptr, 1, 2, 3, 4, "5", 0x006000, 0x00D800},
        {"1", "2", "3", "4", "1", 1, 2, 3, 4, "5", 0x006000, 0x00D800},
        {"1", "2", "3", "4", "-9", 1, 2, 3, 4, "5", 0x006000, 0x00D800},
    };
    for (const Case& c : cases) {
        MemoryProfile file;
        file.WriteText("color", "0", c.color0);
        file.WriteText("color_i", "0", c.colorI0);
        file.WriteText("color", "15", c.color15);
        file.WriteText("color_i", "15", c.colorI15);
        file.WriteText("color", "10", c.color10);
        // Without this key the load must treat the file as older than revision 2.
        if (c.revision != nullptr) {
            file.WriteText("color_revision", "color_revision", c.revision);
        }
        LoadSettingsFrom(file, WideScreen, Phrase);
        const std::string what = std::string("revision ") + (c.revision ? c.revision : "none");
        EXPECT_EQ(cfg::color[0], c.loaded0) << what;
        EXPECT_EQ(cfg::color_i[0], c.loadedI0) << what;
        EXPECT_EQ(cfg::color[15], c.loaded15) << what;
        EXPECT_EQ(cfg::color_i[15], c.loadedI15) << what;
        EXPECT_EQ(cfg::color[10], c.loaded10) << what;
        // Slot 10 of color_i is not stored in these files. 0x00D800 is therefore its default when
        // the revision is 2 or more, and the renewal gives the same value.
        EXPECT_EQ(cfg::color_i[10], c.loadedI10) << what;
        // The revision is raised once the colours are renewed. Otherwise the next load would renew
        // slot 10 again and discard a colour chosen since.
        EXPECT_GE(cfg::color_revision::color_revision, 2) << what;
        MemoryProfile saved = SavedFile();
        // A revision of 2 or more is saved as it was, so 3 stays 3, while a missing one, 1 and -9
        // become 2. The null test comes first because std::stoi cannot take a null pointer.
        EXPECT_EQ(Stored(saved, "color_revision", "color_revision"),
                  c.revision != nullptr && std::stoi(c.revision) >= 2 ? c.revision : "2");
    }
}

TEST(Settings, StoredKeyIsScrambledHexUnderThePhrase) {
    MemoryProfile empty;
    // Sets all the globals to their defaults, so the key below is the one setting this case
    // changes.
    LoadSettingsFrom(empty, WideScreen, Phrase);
    CopyBounded(cfg::encryption::key, "my secret key", EncryptionKeySize);
    MemoryProfile file = SavedFile();
    std::string stored = Stored(file, "encryption", "key");
    // 13 characters at two hex digits each.
    EXPECT_EQ(stored.size(), 26u);
    EXPECT_EQ(stored.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_STREQ(cfg::encryption::key, "my secret key");  // the save leaves it as it was

    CopyBounded(cfg::encryption::key, "", EncryptionKeySize);
    LoadSettingsFrom(file, WideScreen, Phrase);
    EXPECT_STREQ(cfg::encryption::key, "my secret key");

    // An odd length loses its last character.
    file.WriteText("encryption", "key", (stored + "A").c_str());
    LoadSettingsFrom(file, WideScreen, Phrase);
    EXPECT_STREQ(cfg::encryption::key, "my secret key");

    // The longest key the buffer holds comes back whole; a longer stored text is cut.
    const std::string longest(127, 'k');
    CopyBounded(cfg::encryption::key, longest.c_str(), EncryptionKeySize);
    MemoryProfile longFile = SavedFile();
    // 127 characters at two digits each; a shorter read buffer would lose the end of the key.
    EXPECT_EQ(Stored(longFile, "encryption", "key").size(), 254u);
    LoadSettingsFrom(longFile, WideScreen, Phrase);
    EXPECT_EQ(std::string(cfg::encryption::key), longest);
    longFile.WriteText("encryption", "key", std::string(600, '1').c_str());
    LoadSettingsFrom(longFile, WideScreen, Phrase);
    // 600 digits are far more than a key can take. What the ones unscramble to is not fixed here,
    // and a zero byte among them would end the string early, so just the upper limit is checked.
    EXPECT_LE(std::string(cfg::encryption::key).size(), 127u);

    // Under another phrase the same text is other bytes.
    file.WriteText("encryption", "key", stored.c_str());
    // This phrase also has four words and the same 31 characters in all, so the different result
    // comes from its wording and not from its length.
    LoadSettingsFrom(file, WideScreen, "other copper lanterns glowing!!");
    EXPECT_STRNE(cfg::encryption::key, "my secret key");
}

TEST(Settings, WithoutAUsablePhraseTheStoredKeyIsLeftAlone) {
    // Three ways to be unusable: no phrase, three words, and the good phrase with a space at its
    // end. The last shows that the phrase is not trimmed before it is judged.
    for (const char* phrase : {"", "not four words", "distant copper lanterns glowing "}) {
        MemoryProfile file;
        // Odd in length and mixed in case, so that scrambling it anew or rewriting it as hex would
        // show.
        file.WriteText("encryption", "key", "0A1b2");
        LoadSettingsFrom(file, WideScreen, phrase);
        EXPECT_STREQ(cfg::encryption::key, "") << phrase;
        // Drops the write made while setting up, so the list holds just what the save writes.
        file.writes.clear();
        // Leaving the key out is not a failure, so the save still reports success.
        EXPECT_TRUE(SaveSettingsTo(file, phrase));
        EXPECT_EQ(Stored(file, "encryption", "key"), "0A1b2") << phrase;
        for (const std::string& key : file.writes) {
            EXPECT_NE(key, "encryption.key") << phrase;
        }
    }
}

TEST(Settings, FailedWritesAreReported) {
    MemoryProfile empty;
    // Loads the defaults, so the save has ordinary values and the refused writes are what makes it
    // fail.
    LoadSettingsFrom(empty, WideScreen, Phrase);
    MemoryProfile file;
    file.failWrites = true;
    EXPECT_FALSE(SaveSettingsTo(file, Phrase));
}
