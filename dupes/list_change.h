// One change to a duplicate list as the list's journal keeps it, and its replay. Each
// record carries the results of the change (the stamps, the counter, the purge's shift),
// not the request that made it, so that replaying it gives the same list whatever the
// list's flags and size are at the replay. An entry is named by its key, poster and line
// count exactly as stored.
//
// Payload (integers 4 bytes little-endian, texts as a 4-byte length and the bytes):
//   'A' stamp ageCounter lines key poster   an entry added (first in its bucket)
//   'S' stamp ageCounter lines key poster   an entry there already given a new stamp
//   'R' lines key poster                    an entry removed
//   'P' shift ageCounter                    a purge
//   'H' list home generation                the journal's owner (texts), its first record
// The poster of an entry without one is written as NaString's text ("n/a"). An 'A' whose
// entry is there already (a record applied twice) gives that entry its stamp and adds
// none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dupes/dupe_list.h"

// The payloads of the four changes, each written over Out (whose memory a caller that
// records change after change reuses).
void StampedChange(std::string& Out, const DupeEntry& entry, bool added, int32_t ageCounter);
void RemovedChange(std::string& Out, const DupeEntry& entry);
void PurgedChange(std::string& Out, int32_t shift, int32_t ageCounter);

// The journal a header names: the list file's stem ("dupesubj"), the home word of the cut
// file (list_cut.h), and the generation.
struct JournalOwner {
    std::string list;
    std::string home;
    uint64_t generation = 0;
    bool operator==(const JournalOwner&) const = default;
};
std::string JournalHeader(const JournalOwner& owner);
// The owner a payload names; none when it is no header.
std::optional<JournalOwner> ReadJournalHeader(std::string_view payload);

// Applies one payload to the list (interning its texts in the list's string table)
// without telling the list's observer. Returns false, changing nothing, for a payload
// that is no change of this form.
bool ApplyListChange(TDupeStringManager& list, std::string_view payload);
