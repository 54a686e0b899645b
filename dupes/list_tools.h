// The list viewer's tools apart from its window: reading a list file to import (refused
// whole, naming its first wrong line, when it is not a list file), adding what it held to
// a list as Adds, and clearing a list. Exporting is SaveList (dupes/list_file.h): the
// list file's own format, through a temporary file and a move.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dupes/dupe_list.h"
#include "util/file_error.h"

// One entry of a list file to import.
struct ImportedEntry {
    std::string key;
    std::optional<std::string> poster;  // none: not given
    int32_t lines = -1;
};

// What ReadImportFile found.
struct ListImport {
    std::optional<FileError> unreadable;  // the file could not be opened or read
    std::size_t badLine = 0;              // the first line that is no entry (from 1); 0: none
    std::string badText;                  // that line, cut at BadTextChars with "..."
    std::vector<ImportedEntry> entries;   // empty when refused
    bool Refused() const { return unreadable.has_value() || badLine != 0; }
};

inline constexpr std::size_t BadTextChars = 80;
// At most this many lines are read: a larger file is refused at the line past it.
inline constexpr std::size_t MaxImportLines = 10'000'000;

// Reads path as a list file: every line that is not blank must be an entry (a positive
// stamp and a text); the stamps are not kept.
ListImport ReadImportFile(const std::string& path);

// The message for a refused import: which line is wrong and why, or why the file could
// not be read.
std::string ImportRefusal(const ListImport& import);

struct ImportCounts {
    std::size_t added = 0;         // not held before
    std::size_t alreadyThere = 0;  // a matching entry was held, and renewed
};

// Adds each entry to list as a peer's Add does (a full list purges first, a matching
// entry is renewed), telling added(key, poster, lines) of each (poster "n/a" when not
// given), so that it can go where Adds go (sharing). The list's observer is told of every
// change.
ImportCounts ImportEntries(
    TDupeStringManager& list, const std::vector<ImportedEntry>& entries,
    const std::function<void(const char* key, const char* poster, int32_t lines)>& added);

// Removes every entry of list, each as the viewer's Delete does (its observer, the list's
// journal, is told of each, so a restart does not bring them back). Returns how many.
std::size_t ClearList(TDupeStringManager& list);
