// What the preferences dialog edits: for each of the two lists whether duplicates are
// rejected, whether the list is kept in its file, whether the From name and the line
// count take part in matching, and how many items it keeps. They are taken from the
// process-wide duplicate settings and stored back into them; dupe_file.in_subject is
// not among them and keeps its value.
//
// The dialog's rules for the "Items to keep" fields live here too: which texts it takes
// as a count, what it says about the others, and what a new count would drop from a list,
// which the user is asked about before OK applies it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TDupeStringManager;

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
// The largest count a field takes.
inline constexpr int32_t MaxItemsToKeep = 2147483647;

// The count typed into an "Items to keep" field: a whole number from 1 to MaxItemsToKeep,
// in decimal digits only, with blanks (spaces or tabs) allowed before and after it. None
// for anything else: an empty field, letters, a sign, a fraction, 0, or a number too
// large. Only the first CountFieldChars characters are read.
std::optional<int32_t> ItemsToKeepFrom(std::string_view field);

// What the dialog says of a field that ItemsToKeepFrom refused, for the list named
// listName ("subject list"): what a count must be, and what was typed (its first 40
// characters).
std::string ItemsToKeepProblem(std::string_view listName, std::string_view field);

// How many of the entries in list now would leave it with count items to keep: the
// purge that runs once the stamps reach count (at the next request, when they are there
// already) drops every entry whose stamp is at most max(ageCounter, count) minus
// count * 7 / 8. A count below 1 is taken as 0.
int32_t EntriesDroppedAtSize(TDupeStringManager& list, int32_t count);

// What a new count would drop from one list, for the question the dialog asks.
struct CountDrop {
    std::string listName;  // "subject list"
    int32_t entries = 0;   // entries in the list now
    int32_t count = 0;     // the new count
    int32_t dropped = 0;   // the oldest entries that its next request would drop

    bool operator==(const CountDrop&) const = default;
};

// The drop that count would bring to list, named listName, at its next request. None when
// the list would lose nothing it would not lose anyway: count is its size now, or count
// is neither below that size nor below the entries it holds, or its stamps have not
// reached count (the list is not full at that size), or no entry would go.
std::optional<CountDrop> DropOfNewCount(TDupeStringManager& list, std::string listName,
                                        int32_t count);

// The question asked before drops are made: one line for each list, naming how many of
// its oldest entries would go, then "Drop them?". REQUIRES: drops is not empty.
std::string DropQuestion(const std::vector<CountDrop>& drops);
