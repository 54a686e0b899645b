// A list as text, for comparing two lists: ageCounter, then every entry in chain order
// with its key, poster, line count and stamp. Lookup takes the first match of a bucket,
// so two lists with equal snapshots give the same answers to the same Tests.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "dupes/dupe_list.h"

inline std::string ListSnapshot(TDupeStringManager& list) {
    std::string out = "ageCounter " + std::to_string(list.ageCounter) + "\n";
    for (DupeEntry* e = list.FirstEntry(); e != nullptr; e = TDupeStringManager::NextEntry(e)) {
        out += "[" + std::string(e->text) + "] [" + std::string(e->from) + "] " +
               std::to_string(e->lines) + " " + std::to_string(e->stamp) +
               (e->from == NaString ? " na" : "") + "\n";
    }
    return out;
}

// The same state whatever the bucket order: ageCounter, then every entry as a line (key,
// poster, line count, stamp), the lines sorted. Two lists that hold the same entries give
// the same text, whatever their bucket counts and chain orders.
inline std::string SortedListSnapshot(const TDupeStringManager& list) {
    std::vector<std::string> lines;
    list.ForEachEntry([&](const DupeEntry& e) {
        lines.push_back("[" + std::string(e.text) + "] [" + std::string(e.from) + "] " +
                        std::to_string(e.lines) + " " + std::to_string(e.stamp));
    });
    std::sort(lines.begin(), lines.end());
    std::string out = "ageCounter " + std::to_string(list.ageCounter) + "\n";
    for (const std::string& line : lines) {
        out += line + "\n";
    }
    return out;
}
