// The entry editor's fields as plain values, and its two rules: what the fields show when
// the editor opens on an entry (or on none, to add one), and what OK does to the list
// with what they hold. The dialog only moves these values to and from its controls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dupes/dupe_list.h"

// The controls' contents: the three edit fields and which button of each pair is checked.
struct DupeEntryForm {
    std::string text;           // the pattern match string
    bool specifyFrom = false;   // "Specify this name:" rather than "Do not specify"
    std::string from;           // the From name field
    bool specifyLines = false;  // "Use this line count:" rather than "Do not specify"
    std::string lines;          // the line count field
};

// How much of each field OK reads; the rest is dropped.
inline constexpr std::size_t EntryTextChars = 255;
inline constexpr std::size_t EntryFromChars = 255;
inline constexpr std::size_t EntryLinesChars = 15;

// The fields for entry: its text; its From name unless that is "n/a"; its line count in
// signed decimal unless it is negative. For none, all empty and nothing specified.
DupeEntryForm FormForEntry(const DupeEntry* entry);

// The values OK adds, read from the fields under the limits above.
struct DupeEntryValues {
    std::string text;
    std::string from;  // "n/a" when not specified or left empty
    int32_t lines;     // -1 when not specified
};
// A line count field is read as leading white space, a sign, then digits up to the first
// other character: no digits give 0, and a number past 32 bits the nearest end.
DupeEntryValues ReadEntryForm(const DupeEntryForm& form);

// OK: takes the opened entry out of the list while it is still there (the watch tells),
// then adds the values read from the form as new, without purging. Returns the entry
// that holds them: a new one, or an existing one that matched and was renewed.
DupeEntry* ApplyEntryForm(TDupeStringManager& list, const TDupeEntryWatch* opened,
                          const DupeEntryForm& form);
