// TStringManager: a chained hash table that keeps one stored copy of each distinct text
// and hands out that copy's address (an InternedStr) as the text's handle, so that texts
// of one table compare equal exactly when their handles do.
//
// Buckets: a power of two, so the bucket is the hash masked by the bucket count. A table
// starts with 2^bits buckets headed by sentinel nodes from its pool; when it holds more
// than NodesPerBucket nodes a bucket it doubles, moving every node at once (the nodes carry
// their hash, so nothing is hashed again) and giving the sentinels back to the pool, after
// which bucket heads are plain pointers. It never shrinks. A whole-table move keeps every walk
// simple: there is one bucket array at any time, and the iteration chain stays bucket order with
// the newest node first in each bucket. Its price is one pause per doubling, about 70 ms
// at a million nodes; the coordinator's string table, swept, stays far below that. Nodes come from
// the table's own pool in blocks of 32 and are reused after a release; the iteration chain and the
// statistics are built in one pass and cached until the next change. The duplicate list derives
// from this table and reuses all of it.
//
// Sweeps: texts whose handles nobody keeps any more can be freed by Sweep, which frees
// every text that no registered TextHolder marks (see text_holder.h). A sweep runs only
// when its owner calls it, at a point where it holds no handle outside its holders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "dupes/text_arena.h"

class TextHolder;
class TextMarker;

// The address of the one stored copy of a text.
using InternedStr = const char*;

struct StringNode {
    char* text;             // owned by the table; none for a bucket's sentinel
    int32_t refCount;       // 1 at insertion plus 1 for each later hit, held at its maximum
    uint32_t hash;          // HASH of text, kept so a chain walk compares texts only on a hit
    StringNode* next;       // bucket chain, or the free list
    StringNode* chainNext;  // iteration chain built by BuildChain
};

// Counts one more hit of a node; the count stops at its maximum instead of wrapping.
inline void CountHit(StringNode* node) {
    if (node->refCount < INT32_MAX) {
        node->refCount += 1;
    }
}

// The string hash: h = ((h >> 15) + (h << 1)) ^ ScatterTable[c] for each byte c, from h = 0.
// REQUIRES: text is not null; a null text ends the program with the standard assertion line.
uint32_t HASH(const char* name, uint32_t start = 0);
// HASH of a text given with its length, which equals HASH of the same text terminated.
uint32_t HashOf(std::string_view text);

// The line that a null text to HASH prints before the program ends.
inline constexpr const char* HashNullAssertion = "Assertion failed: name, file HASH, line 39";

class TStringManager {
  public:
    // A sweep runs (SweepIfGrown) once the table holds this many times the texts it kept
    // at the last sweep, and never below SweepFloor texts.
    static constexpr std::size_t SweepGrowth = 2;
    static constexpr std::size_t SweepFloor = 2048;
    // The load a table doubles beyond. Two nodes a bucket keep a lookup's walk at one to
    // two nodes on average (each node carries its hash, so only a hit compares texts) and
    // the bucket array at 4 to 8 bytes a node rather than 8 to 16: at millions of entries,
    // with a list and its string table each holding a bucket array, that is a tenth of
    // what an entry takes.
    static constexpr std::size_t NodesPerBucket = 2;

    // nodeSize: bytes of one node (StringNode or a larger derived node); bits: log2 of the
    // bucket count it starts with, and below which it never goes.
    TStringManager(std::size_t nodeSize, int32_t bits);
    TStringManager(const TStringManager&) = delete;
    TStringManager& operator=(const TStringManager&) = delete;
    virtual ~TStringManager();

    // Returns the node holding the text, inserting a copy when it is new (refCount 1) or
    // counting a hit when it is known. REQUIRES: text not null.
    StringNode* Intern(const char* text);
    // The same for a text that is not terminated (a field of a record, say), without
    // copying it first. REQUIRES: text holds no zero byte.
    StringNode* Intern(std::string_view text);
    // Returns the node holding the text (counting the hit), or none.
    StringNode* Find(const char* text);
    bool Contains(const char* text) { return Find(text) != nullptr; }
    // Unlinks the node holding the text, if any, freeing the text when freeText is set.
    void Remove(const char* text, bool freeText);
    // Returns every node to the pool with its text freed.
    void Clear();
    virtual void Invalidate();

    // Brings the statistics and the iteration chain up to date; returns the first node
    // (bucket order ascending, newest first within a bucket) or none.
    StringNode* BuildChain();

    // Frees every text that no registered holder marks and returns how many it freed.
    // Handles of the freed texts dangle from then on.
    std::size_t Sweep();
    // When SweepIfGrown sweeps: once the table has grown by SweepGrowth since the last
    // sweep; at every call, so that a handle kept outside the holders fails at once; or
    // never, to compare with a table that keeps everything (the last two for tests).
    enum class SweepPolicy { WhenGrown, EveryCall, Never };
    void SetSweepPolicy(SweepPolicy policy) { sweepPolicy = policy; }
    // Sweeps as the policy says; returns whether it swept.
    bool SweepIfGrown();
    // Counts texts that were just added and are held (a list loaded from its file) as kept
    // by the last sweep, so that the next sweep comes due by what is added after them, not
    // at once.
    void CountAsKept(std::size_t texts) { keptAtLastSweep += texts; }
    std::size_t SweepCount() const { return sweepCount; }

    // The hash of a text this table (or any TStringManager) stores, without hashing again.
    // REQUIRES: text is the text of a node that Intern made.
    static uint32_t StoredHash(InternedStr text);

    int32_t Bits() const { return bits; }
    uint32_t Mask() const { return mask; }
    uint32_t BucketCount() const { return bucketCount; }
    int32_t MaxDepth() const { return maxDepth; }
    int32_t AvgDepth() const { return avgDepth; }
    int32_t EntryCount() const { return entryCount; }
    bool StatsValid() const { return statsValid; }
    // Nodes linked now (the statistics count them only at BuildChain).
    std::size_t NodeCount() const { return nodeCount; }
    // Pool blocks allocated so far (each holds NodesPerBlock nodes).
    std::size_t BlockCount() const { return blocks.size(); }
    static constexpr std::size_t NodesPerBlock = 32;

    // Calls visit(const StringNode&) for every linked node of the pool blocks first to
    // end (of BlockCount()), in memory order, not in bucket order: the walk streams through
    // the blocks instead of following the chains, which at a million nodes is several times
    // faster, and disjoint ranges of blocks can be walked on several threads at once while
    // the table stands still. A node is linked when it has a text (the sentinels and the
    // nodes free in the pool have none).
    template <typename Visit>
    void ForEachNodeInBlocks(std::size_t first, std::size_t end, Visit visit) const {
        constexpr std::size_t Ahead = 2;  // blocks fetched ahead of the walk
        for (std::size_t b = first; b < end; ++b) {
            if (b + Ahead < end) {
                const unsigned char* next = blocks[b + Ahead].get();
                for (std::size_t line = 0; line < stride * NodesPerBlock; line += 64) {
                    __builtin_prefetch(next + line);
                }
            }
            const unsigned char* at = blocks[b].get();
            for (std::size_t i = 0; i < NodesPerBlock; ++i, at += stride) {
                const StringNode* node = reinterpret_cast<const StringNode*>(at);
                if (node->text != nullptr) {
                    visit(*node);
                }
            }
        }
    }

  protected:
    // A zero-filled node of nodeSize bytes from the pool.
    void* TakeNodeMemory();
    StringNode* TakeNode();
    // Returns the node to the pool without a text (freed first when freeText is set).
    void ReleaseNode(StringNode* node, bool freeText);
    // The link that holds the first node of the bucket (past its sentinel, if it has one).
    StringNode** Head(uint32_t bucket) const {
        return sentinels ? &buckets[bucket]->next : &buckets[bucket];
    }
    // The bucket of a hash under the current bucket count.
    StringNode** HeadOf(uint32_t hash) const { return Head(hash & mask); }
    // Links a new node (its hash set) first in its bucket; the table may double after it.
    void LinkFirst(StringNode* node);
    // Unlinks the node that *link holds and returns it, for the caller to release.
    StringNode* Detach(StringNode** link);
    // Unlinks the node that *link holds and releases it.
    void Unlink(StringNode** link, bool freeText) { ReleaseNode(Detach(link), freeText); }

    // Whether the linked nodes' texts are this table's to free when it is destroyed; a
    // table whose nodes point into another table's texts clears it.
    bool ownsTexts = true;

  private:
    friend class TextHolder;
    friend class TextMarker;

    // The first node after *link whose text equals text (counting the hit), or none.
    static StringNode* FindFrom(StringNode* node, const char* text, uint32_t hash);
    static StringNode* FindFrom(StringNode* node, std::string_view text, uint32_t hash);
    // A new node holding the copy of a text that is not in the table.
    StringNode* InsertCopy(char* copy, uint32_t hash);
    // The link that holds the node whose text is this very handle, or none.
    StringNode** LinkOfHandle(InternedStr text) const;
    void Grow();
    void Keep(InternedStr text);
    // A stored copy of the text, its hash before it, from the table's arena; and its end.
    char* CopyText(std::string_view text, uint32_t hash);
    void FreeText(char* text);

    int32_t bits;
    uint32_t mask;
    uint32_t bucketCount;
    std::size_t nodeSize;
    std::size_t stride;
    int32_t maxDepth = 0;
    int32_t avgDepth = 0;
    int32_t entryCount = 0;
    bool statsValid = false;
    bool sentinels = true;  // buckets point at sentinels until the first doubling
    SweepPolicy sweepPolicy = SweepPolicy::WhenGrown;
    std::unique_ptr<StringNode*[]> buckets;
    StringNode* chainHead = nullptr;
    StringNode* freeList = nullptr;
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    std::size_t nodeCount = 0;
    std::size_t keptAtLastSweep = 0;
    std::size_t sweepCount = 0;
    std::vector<TextHolder*> holders;
    TextArena textArena;
};
