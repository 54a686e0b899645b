#include "dialogs/dupe_list_rows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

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

// The compare rule as an order of unsigned bytes: each byte folded and moved up by 128, so
// that bytes 128 to 255 come first, then the end of a text (128), then bytes 1 to 127.
uint8_t OrderByte(char c) {
    return static_cast<uint8_t>(FoldedSignedByte(c) + 128);
}

// One text to sort: its order bytes (with the end) in a shared buffer, and sixteen of them
// big-endian in two words (zero after the end), from where the texts begin to differ.
struct SortKey {
    uint64_t head;
    uint64_t next;
    uint32_t offset;
    uint32_t length;
    uint32_t position;  // in the chain
};

uint64_t Word(const std::vector<uint8_t>& bytes, const SortKey& key, uint32_t from) {
    uint64_t word = 0;
    for (uint32_t k = from; k < from + 8; ++k) {
        word = (word << 8) | (k < key.length ? bytes[key.offset + k] : 0u);
    }
    return word;
}

// The entries in the compare rule's order; entries with equal texts keep their chain
// order. Sorting on keys copied next to each other once, rather than comparing the texts
// where they lie, keeps a long list's sort from waiting on memory at every comparison;
// the two words settle most comparisons without reading the keys at all.
std::vector<DupeEntry*> SortedByRule(const std::vector<DupeEntry*>& chain) {
    std::vector<uint8_t> bytes;
    std::vector<SortKey> keys;
    keys.reserve(chain.size());
    for (std::size_t i = 0; i < chain.size(); ++i) {
        SortKey key{0, 0, static_cast<uint32_t>(bytes.size()), 0, static_cast<uint32_t>(i)};
        for (const char* p = chain[i]->text != nullptr ? chain[i]->text : "";; ++p) {
            bytes.push_back(OrderByte(*p));
            if (*p == '\0') {
                break;
            }
        }
        key.length = static_cast<uint32_t>(bytes.size()) - key.offset;
        keys.push_back(key);
    }
    // What every text begins with decides nothing: the words start after it. (It never
    // takes in the end of a text unless all texts are equal.)
    uint32_t common = keys.empty() ? 0 : keys.front().length;
    for (const SortKey& key : keys) {
        uint32_t n = std::min(common, key.length);
        const uint8_t* a = bytes.data() + keys.front().offset;
        const uint8_t* b = bytes.data() + key.offset;
        uint32_t k = 0;
        while (k < n && a[k] == b[k]) {
            ++k;
        }
        common = k;
    }
    for (SortKey& key : keys) {
        key.head = Word(bytes, key, common);
        key.next = Word(bytes, key, common + 8);
    }
    const uint32_t inWords = common + 16;
    std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) {
        if (a.head != b.head) {
            return a.head < b.head;
        }
        if (a.next != b.next) {
            return a.next < b.next;
        }
        // Equal so far: a text that ended within the words ended in both.
        uint32_t n = std::min(a.length, b.length);
        if (n > inWords) {
            int c = std::memcmp(bytes.data() + a.offset + inWords,
                                bytes.data() + b.offset + inWords, n - inWords);
            if (c != 0) {
                return c < 0;
            }
        }
        return a.position < b.position;
    });
    std::vector<DupeEntry*> sorted;
    sorted.reserve(chain.size());
    for (const SortKey& key : keys) {
        sorted.push_back(chain[key.position]);
    }
    return sorted;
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
    constexpr std::size_t FromChars = 10;
    std::string from = entry.from != nullptr ? entry.from : "n/a";
    if (from.size() > FromChars) {
        from = from.substr(0, FromChars - 3) + "...";
    }
    return DupeRowTexts{Printed("%7ld", static_cast<long>(entry.stamp)),
                        Printed(" %5d", static_cast<int>(entry.lines)),
                        Printed(" %-10.10s ", from.c_str()),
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
    std::vector<DupeEntry*> chain;
    for (DupeEntry* e = list.FirstEntry(); e != nullptr; e = TDupeStringManager::NextEntry(e)) {
        chain.push_back(e);
    }
    rows = SortedByRule(chain);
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
