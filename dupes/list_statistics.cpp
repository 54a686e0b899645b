#include "dupes/list_statistics.h"

#include <algorithm>

namespace {

std::string Count(uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string CountsText(const ListCounts& c) {
    return Count(c.tests, "Test", "Tests") + ", " + Count(c.duplicates, "duplicate", "duplicates") +
           " (" + std::to_string(c.duplicatesThroughOthers) + " through other machines), " +
           Count(c.adds, "Add", "Adds") + ", " + Count(c.addsFromOthers, "Add", "Adds") +
           " from other machines";
}

}  // namespace

bool TListStatistics::FromOthers(ListKind list, const DupeEntry& entry) const {
    const std::deque<uint64_t>& serials = othersSerials[Index(list)];
    return std::binary_search(serials.begin(), serials.end(), entry.serial);
}

void TListStatistics::Tested(ListKind list, const DupeEntry* found, bool byLocalAdvice,
                             bool byOthersAdvice) {
    const std::size_t i = Index(list);
    ++sinceStart[i].tests;
    ++today[i].tests;
    const bool duplicate = found != nullptr || byLocalAdvice || byOthersAdvice;
    if (!duplicate) {
        return;
    }
    ++sinceStart[i].duplicates;
    ++today[i].duplicates;
    const bool throughOthers =
        !byLocalAdvice && (byOthersAdvice || (found != nullptr && FromOthers(list, *found)));
    if (throughOthers) {
        ++sinceStart[i].duplicatesThroughOthers;
        ++today[i].duplicatesThroughOthers;
    }
}

void TListStatistics::Added(ListKind list) {
    ++sinceStart[Index(list)].adds;
    ++today[Index(list)].adds;
}

void TListStatistics::AddedByOthers(ListKind list, const DupeEntry& entry, bool isNew) {
    const std::size_t i = Index(list);
    ++sinceStart[i].addsFromOthers;
    ++today[i].addsFromOthers;
    std::deque<uint64_t>& serials = othersSerials[i];
    if (!isNew || (!serials.empty() && serials.back() >= entry.serial)) {
        return;
    }
    serials.push_back(entry.serial);
    if (serials.size() > MaxRemembered) {
        serials.pop_front();
    }
}

void TListStatistics::StartNewDay() {
    today[0] = ListCounts{};
    today[1] = ListCounts{};
}

std::vector<std::string> StatisticsLines(const TListStatistics& statistics,
                                         const std::string& dayText) {
    std::vector<std::string> lines;
    for (ListKind list : {ListKind::Subject, ListKind::File}) {
        const std::string name = list == ListKind::File ? "file" : "subject";
        lines.push_back("Statistics of the " + name +
                        " list, since start: " + CountsText(statistics.SinceStart(list)));
        lines.push_back("Statistics of the " + name + " list, today (" + dayText +
                        "): " + CountsText(statistics.Today(list)));
    }
    return lines;
}
