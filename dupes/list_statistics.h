// TListStatistics: what each duplicate list did since start and today: Tests, the
// duplicates they found and how many of those only another machine's entry or advice
// made a duplicate, Adds, and the Adds other machines' entries made here. It remembers
// which entries another machine added (by serial: a list's serials only grow, so they
// stay sorted) to tell, when a Test finds an entry, whether it came from elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "dupes/dupe_list.h"
#include "protocol/records.h"

struct ListCounts {
    uint64_t tests = 0;
    uint64_t duplicates = 0;
    uint64_t duplicatesThroughOthers = 0;  // of duplicates: another machine's entry or advice
    uint64_t adds = 0;                     // this machine's instances' Adds
    uint64_t addsFromOthers = 0;           // other machines' Adds applied here

    bool operator==(const ListCounts&) const = default;
};

class TListStatistics {
  public:
    // At most this many entries added by other machines are remembered per list (8 bytes
    // each); past it the oldest is forgotten, and a Test that finds it counts it as local.
    static constexpr std::size_t MaxRemembered = 1 << 20;

    // A Test in list: found is the entry it matched (none when none did or advice
    // answered); byLocalAdvice / byOthersAdvice: advice of a local process / of another
    // machine made it a duplicate.
    void Tested(ListKind list, const DupeEntry* found, bool byLocalAdvice, bool byOthersAdvice);
    // A local Add in list.
    void Added(ListKind list);
    // Another machine's Add applied to list, which stored or renewed entry; isNew: the
    // entry was not held before (it is remembered as the other machine's).
    void AddedByOthers(ListKind list, const DupeEntry& entry, bool isNew);

    const ListCounts& SinceStart(ListKind list) const { return sinceStart[Index(list)]; }
    const ListCounts& Today(ListKind list) const { return today[Index(list)]; }
    // Whether anything was counted since start.
    bool Any() const { return sinceStart[0] != ListCounts{} || sinceStart[1] != ListCounts{}; }
    // The day changed: today's counts start again from 0.
    void StartNewDay();

  private:
    static std::size_t Index(ListKind list) { return list == ListKind::File ? 1 : 0; }
    bool FromOthers(ListKind list, const DupeEntry& entry) const;

    ListCounts sinceStart[2];
    ListCounts today[2];
    std::deque<uint64_t> othersSerials[2];  // ascending
};

// The lines for the daily log and the Statistics window: for each list, its counts since
// start and for the day, e.g. "Statistics of the subject list, today (2027-01-03): 12
// Tests, 3 duplicates (1 through other machines), 4 Adds, 2 Adds from other machines".
std::vector<std::string> StatisticsLines(const TListStatistics& statistics,
                                         const std::string& dayText);
