// Keeps lists with one entry per process bounded against senders that invent process ids:
// once a list has grown past its sweep mark, the entries of processes that no longer exist
// are dropped (the mark then doubles what is left, so sweeps cost little per entry), and a
// hard cap drops the entry heard from longest ago.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

class ProcessSweep {
  public:
    // A list is swept once it holds SweepAbove entries, or twice what its last sweep left.
    static constexpr std::size_t SweepAbove = 64;

    // When the list is due, drops the entries for which gone(pidOf(entry)) holds and sets
    // the next mark. Returns whether any entry went.
    template <typename List, typename PidOf, typename Gone>
    bool DropGoneIfDue(List& entries, PidOf pidOf, Gone gone) {
        if (entries.size() < mark) {
            return false;
        }
        const std::size_t before = entries.size();
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [&](const auto& entry) { return gone(pidOf(entry)); }),
                      entries.end());
        mark = std::max(SweepAbove, 2 * entries.size());
        return entries.size() != before;
    }

  private:
    std::size_t mark = SweepAbove;
};

// Erases the entry with the smallest heard value (the one heard from longest ago).
template <typename List>
void DropOldest(List& entries) {
    auto oldest = std::min_element(entries.begin(), entries.end(),
                                   [](const auto& a, const auto& b) { return a.heard < b.heard; });
    if (oldest != entries.end()) {
        entries.erase(oldest);
    }
}
