/*
 * Moves settings between the cfg variables and a profile store, driven by a table whose rows tie a
 * section and key to a variable's address, kind and default. LoadSettingsFrom walks the table
 * through LoadOne, reads the column widths and colours, whose keys are slot numbers, repairs old
 * colours and then sets SettingsLoaded. SaveSettingsTo writes nothing until that flag is set; it
 * then sends the values through SaveOne and the same slot loops. Load and save need the same
 * phrase, or a key written by one cannot be read by the other.
 */
#include "settings/settings_io.h"

#include <array>
#include <string_view>
#include <utility>

#include "dupes/dupe_settings.h"
#include "settings/key_phrase.h"
#include "settings/profile_long.h"
#include "settings/scrambler.h"
#include "settings/settings_values.h"
#include "util/text_utils.h"

namespace {

// The kind picks the read function in LoadOne and the write function in SaveOne. The three number
// kinds differ only in reading; all of them are written as signed decimal text.
enum class Kind {
    Int,          // GetPrivateProfileInt form
    Long,         // signed decimal text
    Text,         // plain text in a fixed buffer
    StoredKey,    // text stored scrambled, as hexadecimal
    ScreenStyle,  // an int whose default depends on the screen width
};

// One row of the table. Number kinds set number and leave text null, text kinds the reverse, so
// code must look at kind before it follows either pointer. Both point at process-wide variables,
// which the row does not own.
struct Setting {
    const char* section;
    const char* key;
    Kind kind;
    int32_t* number = nullptr;
    char* text = nullptr;
    std::size_t textSize = 0;
    // The default is the value the setting is defined with, taken before anything runs.
    int32_t defaultNumber = 0;
    std::string defaultText;
};

// Takes the variable by reference to get both its address and its present value, which becomes the
// default. The values in settings_values.h have constant initialisers, so they are in place before
// this table is built at start-up.
Setting Number(const char* section, const char* key, Kind kind, int32_t& value) {
    return {section, key, kind, &value, nullptr, 0, value, {}};
}
Setting Int(const char* section, const char* key, int32_t& value) {
    return Number(section, key, Kind::Int, value);
}
// N is deduced from the array, so textSize, which counts the closing zero byte, cannot drift from
// the real buffer.
template <std::size_t N>
Setting Text(const char* section, const char* key, Kind kind, char (&buffer)[N]) {
    return {section, key, kind, nullptr, buffer, N, 0, std::string(buffer)};
}

// Every key of the file in the order in which it is read.
const std::array<Setting, 52> Settings = {
    Int("misc", "viewer_enable", cfg::misc::viewer_enable),
    Int("misc", "maintain_newsrc", cfg::misc::maintain_newsrc),
    Int("log", "enabled", cfg::log::enabled),
    Int("log", "subject", cfg::log::subject),
    Int("log", "name", cfg::log::name),
    Int("log", "comments", cfg::log::comments),
    Int("log", "toosmall", cfg::log::toosmall),
    Int("log", "toobig", cfg::log::toobig),
    Int("log", "dupefile", cfg::log::dupefile),
    Int("log", "dupesubject", cfg::log::dupesubject),
    Int("log", "mime", cfg::log::mime),
    Int("log", "trim_old_logs", cfg::log::trim_old_logs),
    Int("dupe", "enabled", cfg::dupe::enabled),
    Int("dupe", "save", cfg::dupe::save),
    Number("dupe", "count", Kind::Long, cfg::dupe::count),
    Int("dupe", "from", cfg::dupe::from),
    Int("dupe", "lines", cfg::dupe::lines),
    Int("dupe_file", "enabled", cfg::dupe_file::enabled),
    Int("dupe_file", "save", cfg::dupe_file::save),
    Number("dupe_file", "count", Kind::Long, cfg::dupe_file::count),
    Int("dupe_file", "from", cfg::dupe_file::from),
    Int("dupe_file", "lines", cfg::dupe_file::lines),
    Int("dupe_file", "in_subject", cfg::dupe_file::in_subject),
    Int("miscpref", "minlines", cfg::miscpref::minlines),
    Int("miscpref", "pathexpand", cfg::miscpref::pathexpand),
    Int("miscpref", "caseconvert", cfg::miscpref::caseconvert),
    Int("miscpref", "maxlines", cfg::miscpref::maxlines),
    Int("miscpref", "nodatathresh", cfg::miscpref::nodatathresh),
    Int("disconnect", "nodata", cfg::disconnect::nodata),
    Int("disconnect", "delete", cfg::disconnect::key_delete),
    Int("disconnect", "dupefile", cfg::disconnect::dupefile),
    Int("disconnect", "nomask", cfg::disconnect::nomask),
    Int("disconnect", "lockout_file", cfg::disconnect::lockout_file),
    Int("disconnect", "lockout_host", cfg::disconnect::lockout_host),
    Int("disconnect", "lockout_xref", cfg::disconnect::lockout_xref),
    Text("auth", "name", Kind::Text, cfg::auth::name),
    Int("autosave", "pointers", cfg::autosave::pointers),
    Int("autosave", "everything", cfg::autosave::everything),
    Int("misc", "loadxrefheaders", cfg::misc::loadxrefheaders),
    Int("misc", "maxxref", cfg::misc::maxxref),
    Int("encryption", "enable", cfg::encryption::enable),
    Text("encryption", "key", Kind::StoredKey, cfg::encryption::key),
    Number("miscpref", "style", Kind::ScreenStyle, cfg::miscpref::style),
    Int("fbbs", "format", cfg::fbbs::format),
    Int("fbbs", "83", cfg::fbbs::key_83),
    Text("fbbs", "name", Kind::Text, cfg::fbbs::name),
    Int("browse", "sci", cfg::browse::sci),
    Int("browse", "else", cfg::browse::key_else),
    Int("browse", "rec", cfg::browse::rec),
    Int("browse", "comp", cfg::browse::comp),
    Int("browse", "biz", cfg::browse::biz),
    Int("browse", "alt", cfg::browse::alt),
};

// The write order is the read order with one exception, kept because files written
// before have their keys this way: disconnect.dupefile goes before disconnect.delete.
std::array<const Setting*, Settings.size()> SaveOrder() {
    std::array<const Setting*, Settings.size()> order;
    std::size_t deleteAt = 0;
    for (std::size_t i = 0; i < Settings.size(); ++i) {
        order[i] = &Settings[i];
        // The row is found by the address of its variable, so rows may be added before it without
        // changing a number here.
        if (Settings[i].number == &cfg::disconnect::key_delete) {
            deleteAt = i;
        }
    }
    // Relies on disconnect.dupefile standing directly after disconnect.delete in the table, now at
    // indexes 30 and 29. A row put between them would be swapped instead.
    std::swap(order[deleteAt], order[deleteAt + 1]);
    return order;
}

constexpr const char* HeaderColumnSection = "header_column_width";
constexpr const char* ColorRevisionSection = "color_revision";
constexpr const char* ColorRevisionKey = "color_revision";
constexpr const char* ColorSection = "color";
constexpr const char* ColorISection = "color_i";
constexpr const char* CustomColorSection = "custom_color";
// Repeats the 75 that header_column_width is defined with in settings_values.h. The widths have no
// row in the table to take a default from, so a change has to be made in both places.
constexpr int32_t HeaderColumnDefault = 75;

// Two hexadecimal digits for each character of a key of up to 127, and a zero byte.
constexpr std::size_t StoredKeyTextSize = 2 * EncryptionKeySize;

// From this revision on slot 10 of the colours is taken as stored.
constexpr int32_t CurrentColorRevision = 2;

std::string SlotKey(std::size_t slot) {
    return std::to_string(slot);
}

// Colours go through the signed decimal functions, 0xC0C0C0 as 12632256. The cast keeps all 32
// bits, and the load casts back.
int32_t AsLong(ColorRef colour) {
    return static_cast<int32_t>(colour);
}

void LoadOne(ProfileStore& store, const Setting& s, int32_t screenWidth,
             const std::string& phrase) {
    switch (s.kind) {
        case Kind::Int:
            *s.number = store.ReadInt(s.section, s.key, s.defaultNumber);
            break;
        // The row's own default is not used here: a width of 640 gives 1, and 800 gives 0. A save
        // writes the result, so later loads find a stored value and no longer depend on the
        // screen.
        case Kind::ScreenStyle:
            *s.number =
                store.ReadInt(s.section, s.key, screenWidth < CompactStyleScreenWidth ? 1 : 0);
            break;
        case Kind::Long:
            *s.number = ReadProfileLongFrom(store, s.section, s.key, s.defaultNumber);
            break;
        case Kind::Text: {
            std::string text = store.ReadText(s.section, s.key, s.defaultText.c_str(), s.textSize);
            CopyBounded(s.text, text.c_str(), s.textSize);
            break;
        }
        case Kind::StoredKey: {
            // Read room for the stored form of the longest key the buffer holds, so that
            // every key a save writes comes back whole.
            std::string stored =
                store.ReadText(s.section, s.key, s.defaultText.c_str(), StoredKeyTextSize);
            if (IsKeyPhrase(phrase)) {
                UnscrambleFromHex(stored, phrase.c_str());
            } else {
                // Without a phrase the text is still in its hexadecimal form; clearing it keeps
                // that form from being taken for the plain key.
                stored.clear();
            }
            CopyBounded(s.text, stored.c_str(), s.textSize);
            break;
        }
    }
}

// Returns whether the write worked. A stored key skipped for lack of a phrase counts as success,
// so that a missing phrase alone does not make the whole save fail.
bool SaveOne(ProfileStore& store, const Setting& s, const std::string& phrase) {
    switch (s.kind) {
        case Kind::Int:
        case Kind::ScreenStyle:
        case Kind::Long:
            return WriteProfileLongTo(store, s.section, s.key, *s.number);
        case Kind::Text:
            return store.WriteText(s.section, s.key, s.text);
        case Kind::StoredKey: {
            if (!IsKeyPhrase(phrase)) {
                return true;  // the stored text is not ours to read or rewrite
            }
            // ScrambleToHex replaces its argument, so it is given a copy and the key in memory
            // stays plain for the rest of the run.
            std::string stored(s.text);
            // A key in memory has at most 127 characters, which always scrambles.
            ScrambleToHex(stored, phrase.c_str());
            return store.WriteText(s.section, s.key, stored.c_str());
        }
    }
    // Reached only for a value outside Kind, since every case above returns.
    return false;
}

// Older files stored an inverted pair in slots 0 and 15, and no colour for slot 10.
void FixUpColours() {
    // Runs on every load, whatever the revision. Both values must match, 0x800000 in color and 0
    // in color_i, before a slot is changed; it then gets the same pair as its defaults.
    for (std::size_t slot : {std::size_t{0}, std::size_t{15}}) {
        if (cfg::color[slot] == 0x800000 && cfg::color_i[slot] == 0) {
            cfg::color[slot] = 0xC0C0C0;
            cfg::color_i[slot] = 0x800000;
        }
    }
    int32_t& revision = cfg::color_revision::color_revision;
    // A file without the key loads as revision 0, so slot 10 gets its defaults 0x006000 and
    // 0x00D800 and the revision becomes 2. After a save the next load reads 2 and keeps slot 10 as
    // stored. A higher revision is left alone.
    if (revision < CurrentColorRevision) {
        revision = CurrentColorRevision;
        cfg::color[10] = cfg::DefaultColor[10];
        cfg::color_i[10] = cfg::DefaultColorI[10];
    }
}

}  // namespace

// Overwrites every variable listed here, so changes made in memory since the last save are lost
// when it is called again.
void LoadSettingsFrom(ProfileStore& store, int32_t screenWidth, const std::string& phrase) {
    for (const Setting& s : Settings) {
        LoadOne(store, s, screenWidth, phrase);
    }
    for (std::size_t slot = 0; slot < cfg::header_column_width.size(); ++slot) {
        cfg::header_column_width[slot] =
            store.ReadInt(HeaderColumnSection, SlotKey(slot).c_str(), HeaderColumnDefault);
    }
    // The default of 0, not the current one, marks a file that lacks the key as old for
    // FixUpColours.
    cfg::color_revision::color_revision = store.ReadInt(ColorRevisionSection, ColorRevisionKey, 0);
    for (std::size_t slot = 0; slot < cfg::color.size(); ++slot) {
        std::string key = SlotKey(slot);
        cfg::color[slot] = static_cast<ColorRef>(
            ReadProfileLongFrom(store, ColorSection, key.c_str(), AsLong(cfg::DefaultColor[slot])));
        cfg::color_i[slot] = static_cast<ColorRef>(ReadProfileLongFrom(
            store, ColorISection, key.c_str(), AsLong(cfg::DefaultColorI[slot])));
    }
    for (std::size_t slot = 0; slot < cfg::custom_color.size(); ++slot) {
        cfg::custom_color[slot] = static_cast<ColorRef>(
            ReadProfileLongFrom(store, CustomColorSection, SlotKey(slot).c_str(),
                                AsLong(cfg::DefaultCustomColor[slot])));
    }
    // Has to follow the revision and both colour loops: it judges the loaded values, and a later
    // read would undo its repairs.
    FixUpColours();
    // Set last, so the flag stands for a complete first load.
    SettingsLoaded = true;
}

bool SaveSettingsTo(ProfileStore& store, const std::string& phrase) {
    if (!SettingsLoaded) {
        // Before a load the variables hold just their defaults, and writing them would replace
        // what the user has stored.
        return true;
    }
    bool ok = true;
    for (const Setting* s : SaveOrder()) {
        // The call stands before "&& ok" on purpose. The other way round, the first failure would
        // short-circuit the rest and leave the remaining settings unwritten. The loops below keep
        // the same order.
        ok = SaveOne(store, *s, phrase) && ok;
    }
    for (std::size_t slot = 0; slot < cfg::header_column_width.size(); ++slot) {
        ok = WriteProfileLongTo(store, HeaderColumnSection, SlotKey(slot).c_str(),
                                cfg::header_column_width[slot]) &&
             ok;
    }
    // Writes slot by slot, color and then color_i, so the two sections are filled in turn.
    for (std::size_t slot = 0; slot < cfg::color.size(); ++slot) {
        std::string key = SlotKey(slot);
        ok = WriteProfileLongTo(store, ColorSection, key.c_str(), AsLong(cfg::color[slot])) && ok;
        ok =
            WriteProfileLongTo(store, ColorISection, key.c_str(), AsLong(cfg::color_i[slot])) && ok;
    }
    for (std::size_t slot = 0; slot < cfg::custom_color.size(); ++slot) {
        ok = WriteProfileLongTo(store, CustomColorSection, SlotKey(slot).c_str(),
                                AsLong(cfg::custom_color[slot])) &&
             ok;
    }
    // FixUpColours raised this to at least 2 during the load, so it matches the slot 10 colours
    // written above.
    ok = WriteProfileLongTo(store, ColorRevisionSection, ColorRevisionKey,
                            cfg::color_revision::color_revision) &&
         ok;
    return ok;
}
