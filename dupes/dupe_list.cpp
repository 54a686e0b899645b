/*
 * Keeps duplicate lists as hash buckets of entries whose age is a stamp drawn from ageCounter.
 * Test and Add first purge a full list, then look for a match under the list's flags, and a new or
 * renewed entry takes the next stamp. The observer hears of stamps, removals and purges, while the
 * replay methods make the same changes silently. Entries leave through ReleaseEntry, which keeps
 * the watches and the departure count right. CreateDupeLists must run before ApplyDupeSettings or
 * any use of the two global lists.
 */
#include "dupes/dupe_list.h"

#include <limits>
#include <new>

#include "dupes/dupe_settings.h"

// With a 53-bit long double, 100 * 0.9 would round to exactly 90, and LinesWithinRange would
// accept 90 for a query of 100.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the line rule compares at x87 extended precision in every build");

TDupeStringManager* SubjectList = nullptr;
TDupeStringManager* FileList = nullptr;
InternedStr NaString = nullptr;

void DebugTrace(const char*) {}

// Nodes are allocated at DupeEntry's size, which is what makes the casts from StringNode to
// DupeEntry below valid. The texts belong to strings, so this list must not free them.
TDupeStringManager::TDupeStringManager(TStringManager& strings)
    : TStringManager(sizeof(DupeEntry), 10), stringTable(&strings) {
    ownsTexts = false;
    HoldTextsOf(strings);
}

void TDupeStringManager::MarkTexts(TextMarker& marker) const {
    // Kept even when no entry uses it: Matches compares posters with this very handle, so it has
    // to outlast a sweep.
    marker.Keep(NaString);
    for (uint32_t i = 0; i < BucketCount(); ++i) {
        for (const StringNode* node = *Head(i); node != nullptr; node = node->next) {
            const DupeEntry* e = static_cast<const DupeEntry*>(node);
            marker.Keep(e->text);
            marker.Keep(e->from);
        }
    }
}

void TDupeStringManager::SetSize(int32_t n) {
    if (n < 0) {
        n = 0;
    }
    size = n;
    // Multiplied in 64 bits, since n * 7 overflows 32 bits above 306783378. A size of 2048 gives
    // 1792.
    thresh = static_cast<int32_t>(static_cast<int64_t>(n) * 7 / 8);
}

bool LinesWithinRange(int32_t storedLines, int32_t queryLines) {
    // The double constants are widened, not rounded: the double nearest 0.9 lies just
    // above it, which keeps exactly 90 % out of the range.
    // A negative count turns the two bounds round: they are ordered, so that every count
    // lies within its own range.
    const long double n = queryLines;
    const long double a = n * static_cast<long double>(0.9);
    const long double b = n * static_cast<long double>(1.1);
    const long double low = a < b ? a : b;
    const long double high = a < b ? b : a;
    const long double l = storedLines;
    return low <= l && l <= high;
}

bool TDupeStringManager::Matches(const DupeEntry& e, InternedStr key, InternedStr from,
                                 int32_t lines) const {
    if (e.text != key) {
        return false;
    }
    // Not symmetric: an entry stored without a poster matches every poster, but a query without
    // one does not match an entry that has one.
    if ((flags & ConsiderFrom) != 0 && e.from != NaString && e.from != from) {
        return false;
    }
    if ((flags & ConsiderLines) != 0 && e.lines != -1 && lines != -1 &&
        !LinesWithinRange(e.lines, lines)) {
        return false;
    }
    return true;
}

// Takes the first match, not the closest: with line counts considered, a query of 100 may return
// an entry of 95 linked later than one of exactly 100.
DupeEntry* TDupeStringManager::Lookup(InternedStr key, InternedStr from, int32_t lines,
                                      bool insert) {
    const uint32_t hash = StoredHash(key);
    for (StringNode* node = *HeadOf(hash); node != nullptr; node = node->next) {
        DupeEntry* e = static_cast<DupeEntry*>(node);
        if (Matches(*e, key, from, lines)) {
            CountHit(e);
            return e;
        }
    }
    return insert ? InsertEntry(key, from, lines) : nullptr;
}

DupeEntry* TDupeStringManager::FindExact(InternedStr key, InternedStr from, int32_t lines) {
    for (StringNode* node = *HeadOf(StoredHash(key)); node != nullptr; node = node->next) {
        DupeEntry* e = static_cast<DupeEntry*>(node);
        if (e->text == key && e->from == from && e->lines == lines) {
            return e;
        }
    }
    return nullptr;
}

// The caller has to stamp the entry: it starts at stamp 0, which the next purge drops. The hash is
// stored because UnlinkEntry finds the bucket through it.
DupeEntry* TDupeStringManager::InsertEntry(InternedStr key, InternedStr from, int32_t lines) {
    DupeEntry* e = TakeEntry();
    e->text = const_cast<char*>(key);
    e->refCount = 1;
    e->hash = StoredHash(key);
    e->from = from;
    e->lines = lines;
    e->serial = ++lastSerial;
    LinkFirst(e);
    Invalidate();
    return e;
}

bool TDupeStringManager::Test(InternedStr key, InternedStr from, int32_t lines, bool renew) {
    return TestEntry(key, from, lines, renew) != nullptr;
}

DupeEntry* TDupeStringManager::TestEntry(InternedStr key, InternedStr from, int32_t lines,
                                         bool renew) {
    // Purging comes before the lookup, so an entry too old to stay is not reported and the entry
    // returned is still in the list. Even a test without renew can thus change the list.
    PurgeIfFull();
    DupeEntry* e = Lookup(key, from, lines, false);
    if (e == nullptr) {
        return nullptr;
    }
    if (renew) {
        ageCounter += 1;
        e->stamp = ageCounter;
        if (observer != nullptr) {
            observer->Stamped(*e, false, ageCounter);
        }
    }
    return e;
}

DupeEntry* TDupeStringManager::Add(InternedStr key, InternedStr from, int32_t lines) {
    PurgeIfFull();
    return StoreOrRenew(key, from, lines);
}

// Without a purge, a long run of calls can take ageCounter past size. From 0, 3000 new texts in a
// list of 2048 bring it to 3000, and the next Test or Add then shifts by 3000 - 1792 = 1208.
DupeEntry* TDupeStringManager::AddText(const char* keyText, const char* fromText, int32_t lines) {
    InternedStr from = stringTable->Intern(fromText)->text;
    InternedStr key = stringTable->Intern(keyText)->text;
    return StoreOrRenew(key, from, lines);
}

DupeEntry* TDupeStringManager::StoreOrRenew(InternedStr key, InternedStr from, int32_t lines) {
    DupeEntry* e = Lookup(key, from, lines, false);
    const bool added = e == nullptr;
    if (added) {
        e = InsertEntry(key, from, lines);
    }
    ageCounter += 1;
    e->stamp = ageCounter;
    // Told only once stamp and counter both hold their new values, so the observer reads a
    // finished entry.
    if (observer != nullptr) {
        observer->Stamped(*e, added, ageCounter);
    }
    return e;
}

void TDupeStringManager::RemoveEntry(DupeEntry* entry) {
    // Told before the unlinking, while the entry can still be read; afterwards its node is back in
    // the pool.
    if (observer != nullptr) {
        observer->Removed(*entry);
    }
    UnlinkEntry(entry);
}

void TDupeStringManager::DropEntry(DupeEntry* entry) {
    UnlinkEntry(entry);
}

void TDupeStringManager::UnlinkEntry(DupeEntry* entry) {
    // Walks the links rather than the nodes, so the first entry of a bucket is detached like any
    // other.
    for (StringNode** link = HeadOf(entry->hash); *link != nullptr; link = &(*link)->next) {
        if (*link == entry) {
            ReleaseEntry(static_cast<DupeEntry*>(Detach(link)));
            break;
        }
    }
    Invalidate();
}

void TDupeStringManager::ReleaseEntry(DupeEntry* entry) {
    for (TDupeEntryWatch* w = watches; w != nullptr; w = w->next) {
        if (w->entry == entry) {
            w->entry = nullptr;
        }
    }
    departures += 1;
    ReleaseNode(entry, false);
}

// The watch links itself into the list by its own address, which is why it cannot be copied.
TDupeEntryWatch::TDupeEntryWatch(TDupeStringManager& list, DupeEntry* entry)
    : list(list), entry(entry), next(list.watches) {
    list.watches = this;
}

TDupeEntryWatch::~TDupeEntryWatch() {
    // Searched for, because watches need not end in the reverse order of their making.
    for (TDupeEntryWatch** link = &list.watches; *link != nullptr; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            break;
        }
    }
}

// With size 2048 and thresh 1792, reaching 2048 gives a shift of 256: stamps 1 to 256 go, 257
// becomes 1 and 2048 becomes 1792. Renewals leave gaps in the stamps, so fewer than 256 entries
// may go. With size 0 each call purges everything stored before it.
void TDupeStringManager::PurgeIfFull() {
    if (ageCounter < size) {
        return;
    }
    const int32_t shift = ageCounter - thresh;
    DebugTrace("Purging dupe table of old data");
    PurgeBy(shift, thresh);
    if (observer != nullptr) {
        observer->Purged(shift, thresh);
    }
}

void TDupeStringManager::PurgeBy(int32_t shift, int32_t newAgeCounter) {
    for (uint32_t i = 0; i < BucketCount(); ++i) {
        StringNode** link = Head(i);
        while (*link != nullptr) {
            DupeEntry* e = static_cast<DupeEntry*>(*link);
            e->stamp -= shift;
            if (e->stamp <= 0) {
                // Detaching makes link lead to the following node, so link moves on only when the
                // entry stays.
                ReleaseEntry(static_cast<DupeEntry*>(Detach(link)));
            } else {
                link = &e->next;
            }
        }
    }
    ageCounter = newAgeCounter;
    Invalidate();
}

void CreateDupeLists(TStringManager& strings) {
    // The coordinator calls this once; a test that calls it again replaces the lists.
    delete SubjectList;
    delete FileList;
    SubjectList = new TDupeStringManager(strings);
    FileList = new TDupeStringManager(strings);
    NaString = strings.Intern("n/a")->text;
    ApplyDupeSettings();
}

namespace {

// Any non-zero setting, negative ones included, turns its flag on.
uint32_t FlagsFrom(int32_t considerFrom, int32_t considerLines) {
    return (considerFrom != 0 ? ConsiderFrom : 0u) | (considerLines != 0 ? ConsiderLines : 0u);
}

}  // namespace

// A smaller size drops nothing yet. With ageCounter at 1900 and the count lowered to 1024, thresh
// becomes 896 and the next Test or Add purges by 1004. New flags apply from the next lookup, to
// entries already stored as well.
void ApplyDupeSettings() {
    SubjectList->SetSize(cfg::dupe::count);
    FileList->SetSize(cfg::dupe_file::count);
    SubjectList->flags = FlagsFrom(cfg::dupe::from, cfg::dupe::lines);
    FileList->flags = FlagsFrom(cfg::dupe_file::from, cfg::dupe_file::lines);
}
