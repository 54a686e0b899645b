// What the preferences dialog edits: for each of the two lists whether duplicates are
// rejected, whether the list is kept in its file, whether the From name and the line
// count take part in matching, and how many items it keeps. They are taken from the
// process-wide duplicate settings and stored back into them; dupe_file.in_subject is
// not among them and keeps its value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

struct ListPrefs {
    bool enabled = false;
    bool save = false;
    bool from = false;
    bool lines = false;
    int32_t count = 0;

    bool operator==(const ListPrefs&) const = default;
};

struct DupePrefs {
    ListPrefs subject;  // section dupe
    ListPrefs file;     // section dupe_file

    bool operator==(const DupePrefs&) const = default;
};

// The settings as they are now; a switch is on when its setting is non-zero.
DupePrefs CurrentDupePrefs();

// Stores prefs into the settings (a switch as 1 or 0, a count as it is) and applies them
// to both lists at once with ApplyDupeSettings: sizes, thresholds and matching flags
// change, no entry is dropped; a list now over its size is purged at its next request.
// REQUIRES: CreateDupeLists has run.
void StoreDupePrefs(const DupePrefs& prefs);

// The number of characters of an "Items to keep" field that are read.
inline constexpr std::size_t CountFieldChars = 255;

// The count the user typed: the first CountFieldChars characters of field read as a
// signed decimal number (ParseSignedDecimal); no digits give 0, no range is imposed.
int32_t CountFromField(std::string_view field);
