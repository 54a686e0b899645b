// The cut file beside a list file ("dupesubj.cut" beside "dupesubj.lst"): which list file
// the list's journal was last cut at. A rewrite of the list file starts a new journal
// generation G and writes the file; before the file is moved into place, the cut file
// is replaced (temporary file, flush, move) by one that says "generation G is the list
// file with this CRC-32 and size, and ageCounter was A", keeping the cut before it too.
// At start the list file read is matched against the two (by CRC and size): the journals
// from the matched generation on are applied, the older ones are no longer needed.
//
// The cut file also names the home's journals: a word drawn at random when the first cut
// file of the home is made, which each journal of the home carries, so that a journal
// copied in from another home is told apart.
//
// Format: the line "harvex list cut", the line "home WORD" (16 hex digits), then one line
// per cut, newest first: "GENERATION CRC BYTES AGECOUNTER" (decimal, the CRC in 8 hex
// digits), CRLF line ends. A file without the home line (an older one) reads with no home.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "util/file_error.h"

struct ListCut {
    uint64_t generation = 0;
    uint32_t crc = 0;
    uint64_t bytes = 0;
    int32_t ageCounter = 0;
};

struct ListCuts {
    std::string home;  // empty: none yet
    std::optional<ListCut> newest;
    std::optional<ListCut> previous;
};

// A new home word: 16 hex digits drawn at random.
std::string NewHomeWord();

// The cuts the file at path holds; none for a missing or unreadable file, and for one
// that is not a cut file (whatever its lines say).
ListCuts ReadListCuts(const std::string& path);

// Replaces the file at path, whole and flushed, by cuts. Returns what failed.
std::optional<FileError> WriteListCuts(const std::string& path, const ListCuts& cuts);
