// What the list viewer shows, apart from its window: the entries of one duplicate list
// in the order of the viewer's compare rule, the six counters, the four texts of a row,
// and the Find-Next search. It builds without the platform, so that the cases where the
// list changes under an open viewer run natively under the sanitizers.
//
// Requests go on being served while the viewer is open, so a purge may release entries
// that rows still point at. The rows remember the list's departure count of their fill:
// once it has moved they hand out no entry until they are filled again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dupes/dupe_list.h"

// The viewer's order of two entry texts: byte by byte, a to z folded to upper case, up to
// the first difference or the end of both; the answer is the first folded byte minus the
// second, each taken as a signed 8-bit value. Bytes 128 to 255 are thus negative and sort
// before every ASCII byte and before the end of a text. Negative: a sorts first.
int CompareDupeTexts(const char* a, const char* b);

// The counters shown above the rows, as of one fill.
struct DupeListCounters {
    int32_t ageCounter = 0;
    int32_t size = 0;
    int32_t thresh = 0;
    int32_t entryCount = 0;
    int32_t maxDepth = 0;
    int32_t avgDepth = 0;
};

// The four pieces of one row, left to right: the age stamp ("%7ld"), the line count
// (" %5d"), the From name (" %-10.10s ", one longer than 10 cut to 7 and "...") and the
// whole text.
struct DupeRowTexts {
    std::string stamp;
    std::string lines;
    std::string from;
    std::string text;
};
DupeRowTexts FormatDupeRow(const DupeEntry& entry);

// The Delete command's question for an entry text, "Remove %s from dupe list ?", at most
// 255 characters: a longer text is cut and ends in "...".
std::string DeleteQuestion(const char* text);

// Whether searchText occurs, ignoring case, in the entry's From name or else in its text.
bool DupeEntryMatches(const DupeEntry& entry, std::string_view searchText);

class TDupeListRows {
  public:
    // Rows of list, empty until the first Fill. REQUIRES: list outlives the rows.
    explicit TDupeListRows(TDupeStringManager& list) : list(list) {}

    // Takes every entry of the list in the compare rule's order and the counters.
    void Fill();
    // True when entries have left the list since the last Fill (or there was none): the
    // rows may point at released entries and give none out.
    bool Stale() const { return !filled || filledAt != list.Departures(); }

    std::size_t Count() const { return rows.size(); }
    // The entry of row, or none when the row is past the end or the rows are stale.
    DupeEntry* EntryAt(std::size_t row) const;
    const std::vector<DupeEntry*>& Rows() const { return rows; }
    const DupeListCounters& Counters() const { return counters; }

    // Goes on searching after row findIndex (-1: from the top) for the first row whose
    // entry matches searchText, and leaves findIndex on it; without one, findIndex ends
    // at the row count and the answer is none. Never wraps around. Stale rows are not
    // looked at: the answer is none and findIndex stays.
    std::optional<std::size_t> FindNext(int32_t& findIndex, std::string_view searchText) const;

  private:
    TDupeStringManager& list;
    std::vector<DupeEntry*> rows;
    DupeListCounters counters;
    uint64_t filledAt = 0;
    bool filled = false;
};
