#include "dialogs/dupe_list_rows.h"

#include <algorithm>
#include <cstdio>

#include "util/text_search.h"

namespace {

int FoldedSignedByte(char c) {
    if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
    }
    return static_cast<signed char>(c);
}

std::string Printed(const char* format, auto value) {
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, format, value);
    return std::string(buffer, n > 0 ? std::min<std::size_t>(n, sizeof buffer - 1) : 0);
}

}  // namespace

int CompareDupeTexts(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int x = FoldedSignedByte(*a);
        int y = FoldedSignedByte(*b);
        if (x != y || x == 0) {
            return x - y;
        }
    }
}

DupeRowTexts FormatDupeRow(const DupeEntry& entry) {
    const char* from = entry.from != nullptr ? entry.from : "n/a";
    return DupeRowTexts{Printed("%7ld", static_cast<long>(entry.stamp)),
                        Printed(" %5d", static_cast<int>(entry.lines)), Printed(" %-10.10s ", from),
                        entry.text != nullptr ? entry.text : ""};
}

std::string DeleteQuestion(const char* text) {
    constexpr std::size_t MaxChars = 255;
    const std::string before = "Remove ";
    const std::string after = " from dupe list ?";
    const std::size_t room = MaxChars - before.size() - after.size();
    std::string shown = text != nullptr ? text : "";
    if (shown.size() > room) {
        shown = shown.substr(0, room - 3) + "...";
    }
    return before + shown + after;
}

bool DupeEntryMatches(const DupeEntry& entry, std::string_view searchText) {
    auto in = [&](const char* text) {
        return text != nullptr && FindTextNoCase(searchText, text).has_value();
    };
    return in(entry.from) || in(entry.text);
}

void TDupeListRows::Fill() {
    rows.clear();
    for (DupeEntry* e = list.FirstEntry(); e != nullptr; e = TDupeStringManager::NextEntry(e)) {
        rows.push_back(e);
    }
    std::stable_sort(rows.begin(), rows.end(), [](const DupeEntry* a, const DupeEntry* b) {
        return CompareDupeTexts(a->text, b->text) < 0;
    });
    counters = DupeListCounters{list.ageCounter,   list.size,       list.thresh,
                                list.EntryCount(), list.MaxDepth(), list.AvgDepth()};
    filledAt = list.Departures();
    filled = true;
}

DupeEntry* TDupeListRows::EntryAt(std::size_t row) const {
    return !Stale() && row < rows.size() ? rows[row] : nullptr;
}

std::optional<std::size_t> TDupeListRows::FindNext(int32_t& findIndex,
                                                   std::string_view searchText) const {
    if (Stale()) {
        return std::nullopt;
    }
    const auto n = static_cast<int64_t>(rows.size());
    int64_t at = std::max<int64_t>(findIndex, -1) + 1;
    for (; at < n; ++at) {
        if (DupeEntryMatches(*rows[static_cast<std::size_t>(at)], searchText)) {
            findIndex = static_cast<int32_t>(at);
            return static_cast<std::size_t>(at);
        }
    }
    findIndex = static_cast<int32_t>(std::min<int64_t>(n, INT32_MAX));
    return std::nullopt;
}
