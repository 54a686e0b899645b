// Makes the entries that have left a list unreadable under AddressSanitizer, so that a
// test shows at once any read of a released entry (the list's pool keeps the memory, so
// the sanitizer would not see it otherwise). Without the sanitizer it only counts them.
#pragma once

#include <cstddef>
#include <unordered_set>
#include <vector>

#include "dupes/dupe_list.h"

class TReleasedEntries {
  public:
    // Remembers the entries list holds now.
    explicit TReleasedEntries(TDupeStringManager& list);
    TReleasedEntries(const TReleasedEntries&) = delete;
    TReleasedEntries& operator=(const TReleasedEntries&) = delete;
    ~TReleasedEntries() { Unpoison(); }

    // Poisons the remembered entries that are no longer in the list; returns how many.
    std::size_t PoisonDeparted();
    // Makes them readable again: due before the list takes nodes from its pool.
    void Unpoison();

  private:
    TDupeStringManager& list;
    std::unordered_set<DupeEntry*> seen;
    std::vector<DupeEntry*> poisoned;
};
