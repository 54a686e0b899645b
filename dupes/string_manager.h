// TStringManager: a chained hash table that keeps one stored copy of each distinct text
// and hands out that copy's address (an InternedStr) as the text's handle, so that texts
// of one table compare equal exactly when their handles do.
//
// Why fixed buckets: the coordinator's tables hold a few thousand texts and live for the
// whole run. A power-of-two bucket count (1024 for every table here) makes the bucket a
// mask of the hash, and there is no incremental rehashing to complicate iteration. Nodes
// come from the table's own pool in blocks of 32 and are reused after a release; the
// iteration chain and the statistics are built in one pass and cached until the next
// change. The duplicate list derives from this table and reuses all of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class TStringManager;

// The address of the one stored copy of a text.
using InternedStr = const char*;

struct StringNode {
    char* text;  // owned by the table; none for a bucket's sentinel
    int32_t refCount;
    uint32_t hash;          // HASH of text, kept so a chain walk compares texts only on a hit
    StringNode* next;       // bucket chain, or the free list
    StringNode* chainNext;  // iteration chain built by BuildChain
    TStringManager* owner;
};

// The string hash: h = ((h >> 15) + (h << 1)) ^ ScatterTable[c] for each byte c, from h = 0.
// REQUIRES: text is not null; a null text ends the program with the standard assertion line.
uint32_t HASH(const char* name, uint32_t start = 0);

// The line that a null text to HASH prints before the program ends.
inline constexpr const char* HashNullAssertion = "Assertion failed: name, file HASH, line 39";

class TStringManager {
  public:
    // nodeSize: bytes of one node (StringNode or a larger derived node); bits: log2 of the
    // bucket count.
    TStringManager(std::size_t nodeSize, int32_t bits);
    TStringManager(const TStringManager&) = delete;
    TStringManager& operator=(const TStringManager&) = delete;
    virtual ~TStringManager();

    // Returns the node holding the text, inserting a copy when it is new (refCount 1) or
    // counting a hit when it is known. REQUIRES: text not null.
    StringNode* Intern(const char* text);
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
    // Pool blocks allocated so far (each holds 32 nodes).
    std::size_t BlockCount() const { return blocks.size(); }

  protected:
    // A zero-filled node of nodeSize bytes from the pool.
    void* TakeNodeMemory();
    StringNode* TakeNode();
    void ReleaseNode(StringNode* node, bool freeText);
    StringNode* Sentinel(uint32_t bucket) const { return buckets[bucket]; }
    // Returns the node before the first node whose text equals text in its bucket, or none.
    StringNode* FindPredecessor(const char* text) const;
    // The first node after the sentinel whose text equals text (counting the hit), or none.
    static StringNode* FindInBucket(StringNode* sentinel, const char* text, uint32_t hash);

    // Whether the linked nodes' texts are this table's to free when it is destroyed; a
    // table whose nodes point into another table's texts clears it.
    bool ownsTexts = true;

  private:
    int32_t bits;
    uint32_t mask;
    uint32_t bucketCount;
    std::size_t nodeSize;
    std::size_t stride;
    int32_t maxDepth = 0;
    int32_t avgDepth = 0;
    int32_t entryCount = 0;
    bool statsValid = false;
    std::unique_ptr<StringNode*[]> buckets;
    StringNode* chainHead = nullptr;
    StringNode* freeList = nullptr;
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
};
