// TDupeStringManager: a duplicate list. Entries are keyed by an interned text (a subject
// or a file name) and carry the poster, the line count and an age stamp; every Add, and
// every Test that asks for it, hands out the next stamp, and once the stamps reach the
// list's size the next operation purges the oldest eighth and renumbers the rest.
//
// The list's own buckets and node pool come from TStringManager (1024 buckets to start,
// doubling as the list outgrows them, so chains stay short at any size). Keys and posters
// are handles of one shared string table and are compared by identity, never by content;
// a key's bucket comes from the hash its string table stored beside the text, so a lookup
// never hashes the text again. The list is a holder of the string table's texts: a sweep
// of that table keeps every key and poster of the list, and NaString.
#pragma once

#include <cstdint>

#include "dupes/string_manager.h"
#include "dupes/text_holder.h"

struct DupeEntry : StringNode {
    int32_t stamp;     // larger is newer
    int32_t lines;     // -1 when not given
    InternedStr from;  // the poster, or NaString
    // When the entry was linked, counted per list: within a bucket, the entry linked last
    // is the first (nothing else ever moves an entry within its bucket), so the serials
    // give back a bucket's order from a copy taken in any order.
    uint64_t serial;
};

enum DupeFlags : uint32_t { ConsiderFrom = 1, ConsiderLines = 2 };

class TDupeEntryWatch;

// Told of every change to a list's entries and its ageCounter, in the order they are
// made, whichever code makes them (a request, the viewer, the editor, another part on the
// window's thread), so that they can be kept (the list's journal). Loading a list file
// and the replay methods below tell it nothing.
class TDupeListObserver {
  public:
    virtual ~TDupeListObserver() = default;
    // The entry was given a new stamp and ageCounter is now as given; added: the entry
    // is new (it went first in its bucket), otherwise it was there already.
    virtual void Stamped(const DupeEntry& entry, bool added, int32_t ageCounter) = 0;
    // The entry is about to leave the list (RemoveEntry).
    virtual void Removed(const DupeEntry& entry) = 0;
    // Every stamp went down by shift, the entries left at 0 or below were dropped, and
    // ageCounter is now as given.
    virtual void Purged(int32_t shift, int32_t ageCounter) = 0;
};

class TDupeStringManager final : public TStringManager, public TextHolder {
  public:
    explicit TDupeStringManager(TStringManager& strings);

    // size = n and thresh = n * 7 / 8; a negative n counts as 0.
    void SetSize(int32_t n);

    // The first entry of key's bucket that matches key, from and lines under the list's
    // flags (counting the hit); without one, a new entry when insert is set, else none.
    // REQUIRES: key and from are handles of strings().
    DupeEntry* Lookup(InternedStr key, InternedStr from, int32_t lines, bool insert);
    // Purges if full, then answers whether a matching entry exists; renew gives a found
    // entry the next stamp.
    bool Test(InternedStr key, InternedStr from, int32_t lines, bool renew);
    // Test, answering with the matching entry (none when none matches).
    DupeEntry* TestEntry(InternedStr key, InternedStr from, int32_t lines, bool renew);
    // Purges if full, then stores or renews the entry and gives it the next stamp.
    DupeEntry* Add(InternedStr key, InternedStr from, int32_t lines);
    // Interns the texts (poster first), then stores or renews without purging.
    DupeEntry* AddText(const char* keyText, const char* fromText, int32_t lines);
    // Unlinks the entry (by identity) without freeing its text.
    void RemoveEntry(DupeEntry* entry);
    // When ageCounter has reached size: drop the entries older than the last thresh stamps
    // and renumber the rest so that the newest carries thresh.
    void PurgeIfFull();

    // Replaying kept changes, without the list's flags and without telling the observer:
    // the first entry of key's bucket with exactly this key, poster and line count, or
    // none (no hit counted);
    DupeEntry* FindExact(InternedStr key, InternedStr from, int32_t lines);
    // a new entry first in its bucket (stamp 0);
    DupeEntry* InsertEntry(InternedStr key, InternedStr from, int32_t lines);
    // an entry unlinked as RemoveEntry does;
    void DropEntry(DupeEntry* entry);
    // every stamp down by shift, the entries at 0 or below dropped, ageCounter set.
    void PurgeBy(int32_t shift, int32_t newAgeCounter);

    // The observer told of every change, or none. REQUIRES: it outlives the list or is
    // taken away first.
    void SetObserver(TDupeListObserver* given) { observer = given; }
    TDupeListObserver* Observer() const { return observer; }

    // Calls visit(const DupeEntry&) for every entry of the pool blocks first to end, in
    // memory order (see TStringManager::ForEachNodeInBlocks); nothing in the list changes.
    template <typename Visit>
    void ForEachEntryInBlocks(std::size_t first, std::size_t end, Visit visit) const {
        ForEachNodeInBlocks(first, end, [&](const StringNode& node) {
            visit(static_cast<const DupeEntry&>(node));
        });
    }

    // Calls visit(const DupeEntry&) for every entry in BuildChain order, without building
    // the chain (so nothing in the list changes).
    // The first nodes of the buckets ahead are fetched early: the walk waits on memory,
    // not on the visits.
    template <typename Visit>
    void ForEachEntry(Visit visit) const {
        constexpr uint32_t Ahead = 16;
        const uint32_t count = BucketCount();
        for (uint32_t i = 0; i < count; ++i) {
            if (i + Ahead < count) {
                __builtin_prefetch(*Head(i + Ahead));
            }
            for (const StringNode* node = *Head(i); node != nullptr; node = node->next) {
                visit(*static_cast<const DupeEntry*>(node));
            }
        }
    }

    DupeEntry* FirstEntry() { return static_cast<DupeEntry*>(BuildChain()); }
    static DupeEntry* NextEntry(DupeEntry* e) { return static_cast<DupeEntry*>(e->chainNext); }

    TStringManager& strings() { return *stringTable; }

    // How many entries have left the list (removed or purged) since it was made. Whoever
    // keeps entry addresses while other code may change the list (a dialog whose modal
    // loop serves requests) compares it with the value it saw then: while it is unchanged,
    // every entry seen then is still in the list. Entries added in between change nothing.
    uint64_t Departures() const { return departures; }

    // Keeps the key and poster of every entry, and NaString.
    void MarkTexts(TextMarker& marker) const override;

    int32_t ageCounter = 0;
    int32_t thresh = 0;
    int32_t size = 0;
    uint32_t flags = 0;

  private:
    friend class TDupeEntryWatch;

    DupeEntry* TakeEntry() { return new (TakeNodeMemory()) DupeEntry{}; }
    // Returns an entry already unlinked to the pool, counts its departure and clears the
    // watches on it.
    void ReleaseEntry(DupeEntry* entry);
    bool Matches(const DupeEntry& e, InternedStr key, InternedStr from, int32_t lines) const;
    // Add and AddText once the texts are handles: the matching entry renewed or a new
    // one, with the next stamp.
    DupeEntry* StoreOrRenew(InternedStr key, InternedStr from, int32_t lines);

    // Unlinks the entry (by identity) and releases it; tells no one.
    void UnlinkEntry(DupeEntry* entry);

    TStringManager* stringTable;
    uint64_t departures = 0;
    uint64_t lastSerial = 0;
    TDupeEntryWatch* watches = nullptr;
    TDupeListObserver* observer = nullptr;
};

// Watches one entry of a list across code that may change the list: Entry() is the entry
// while it stays in the list, and none from the moment it leaves, so a node that the pool
// hands out again for a later entry is never taken for the watched one.
// REQUIRES: the list outlives the watch.
class TDupeEntryWatch {
  public:
    // Watches entry (none watches nothing). REQUIRES: entry is in list.
    TDupeEntryWatch(TDupeStringManager& list, DupeEntry* entry);
    TDupeEntryWatch(const TDupeEntryWatch&) = delete;
    TDupeEntryWatch& operator=(const TDupeEntryWatch&) = delete;
    ~TDupeEntryWatch();

    DupeEntry* Entry() const { return entry; }

  private:
    friend class TDupeStringManager;

    TDupeStringManager& list;
    DupeEntry* entry;
    TDupeEntryWatch* next;
};

// Whether a stored line count L lies within the query count N's range, N * 0.9 <= L <=
// N * 1.1, formed at extended precision (so a query of 100 matches 91 to 110); for a
// negative N the bounds are taken the other way round (-100 matches -110 to -91), so every
// count matches itself. The list's matching treats -1 as unknown before it asks this.
bool LinesWithinRange(int32_t storedLines, int32_t queryLines);

// The two process-wide lists and the handle of "n/a", the poster not given.
extern TDupeStringManager* SubjectList;
extern TDupeStringManager* FileList;
extern InternedStr NaString;

// Creates both lists on the shared string table, interns "n/a" and applies the settings.
void CreateDupeLists(TStringManager& strings);
// Gives both lists their size and flags from the duplicate settings; entries stay.
void ApplyDupeSettings();

// The program's diagnostic hook: takes a text and records nothing.
void DebugTrace(const char* text);
