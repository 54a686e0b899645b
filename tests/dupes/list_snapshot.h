// A list as text, for comparing two lists: ageCounter, then every entry in chain order
// with its key, poster, line count and stamp. Lookup takes the first match of a bucket,
// so two lists with equal snapshots give the same answers to the same Tests.
#pragma once

#include <string>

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
