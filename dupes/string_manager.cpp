/*
 * Interns texts in a chained hash table and frees those no longer held. Intern hashes the text
 * once and walks one bucket; on a miss it copies the text into the arena, takes a pooled node and
 * links it first, which may double the table. Changes to the set of texts end in Invalidate, so
 * BuildChain recomputes the chain and statistics only when they are next wanted. Sweep works in
 * two passes over the same nodes: registered holders mark their handles through TextMarker, then
 * unmarked nodes are unlinked and marks cleared. Holders and table point at each other, and
 * whichever is destroyed first undoes the link.
 */
#include "dupes/string_manager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dupes/text_holder.h"
#include "util/scatter_table.h"

namespace {

// Nodes hold pointers: strides are multiples of the pointer alignment (4 on 32-bit).
constexpr std::size_t NodeAlign = alignof(StringNode);

// Unsigned arithmetic wraps by design. From h = 0x8000 the sum is 1 + 0x10000 = 0x10001 before the
// table value is mixed in.
uint32_t HashStep(uint32_t h, unsigned char c) {
    return ((h >> 15) + (h << 1)) ^ ScatterTable[c];
}

// While a sweep runs, the top bit of a string node's refCount marks it as kept; a count
// never reaches that bit (CountHit stops below it), and no one else sees the node then.
constexpr uint32_t KeptBit = 0x80000000u;

bool IsKept(const StringNode* node) {
    return (static_cast<uint32_t>(node->refCount) & KeptBit) != 0;
}

void SetKept(StringNode* node, bool kept) {
    const uint32_t count = static_cast<uint32_t>(node->refCount) & ~KeptBit;
    node->refCount = static_cast<int32_t>(kept ? count | KeptBit : count);
}

}  // namespace

// A stored text carries its hash in the four bytes before it, so that tables keyed by
// interned handles (the duplicate lists) find their bucket without hashing again.
char* TStringManager::CopyText(std::string_view text, uint32_t hash) {
    // For "abc" this is 4 + 3 + 1 = 8 bytes, and the handle returned points 4 bytes into the
    // block. FreeText rebuilds the same size from the text's length, so a stored text must not be
    // changed or hold a zero byte.
    char* block = textArena.Allocate(sizeof hash + text.size() + 1);
    std::memcpy(block, &hash, sizeof hash);
    // An empty view may have a null data pointer, which memcpy must not be given even for a length
    // of 0.
    if (!text.empty()) {
        std::memcpy(block + sizeof hash, text.data(), text.size());
    }
    block[sizeof hash + text.size()] = '\0';
    return block + sizeof hash;
}

void TStringManager::FreeText(char* text) {
    textArena.Free(text - sizeof(uint32_t), sizeof(uint32_t) + std::strlen(text) + 1);
}

uint32_t TStringManager::StoredHash(InternedStr text) {
    uint32_t hash;
    // Copied bytewise because nothing here requires the address before a text to be aligned for a
    // uint32_t.
    std::memcpy(&hash, text - sizeof hash, sizeof hash);
    return hash;
}

uint32_t HASH(const char* name, uint32_t start) {
    if (name == nullptr) {
        std::fprintf(stderr, "%s\n", HashNullAssertion);
        std::fflush(stderr);
        std::abort();
    }
    uint32_t h = start;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
        h = HashStep(h, *p);
    }
    return h;
}

uint32_t HashOf(std::string_view text) {
    uint32_t h = 0;
    for (char c : text) {
        h = HashStep(h, static_cast<unsigned char>(c));
    }
    return h;
}

// The size is raised to at least a StringNode and then rounded up to the alignment: 44 bytes with
// an alignment of 8 give (44 + 7) / 8 * 8 = 48. The sentinels taken in the body come from the
// pool, so nodeSize and stride must be set before it runs.
TStringManager::TStringManager(std::size_t nodeSize, int32_t bits)
    : bits(bits),
      mask((1u << bits) - 1),
      bucketCount(1u << bits),
      nodeSize(nodeSize < sizeof(StringNode) ? sizeof(StringNode) : nodeSize),
      stride((this->nodeSize + NodeAlign - 1) / NodeAlign * NodeAlign),
      buckets(new StringNode*[bucketCount]) {
    for (uint32_t i = 0; i < bucketCount; ++i) {
        buckets[i] = TakeNode();
    }
}

TStringManager::~TStringManager() {
    // A holder may outlive the table; with heldTable cleared, its destructor does not reach into
    // the destroyed holders vector.
    for (TextHolder* holder : holders) {
        holder->heldTable = nullptr;
    }
    // Blocks go with the vector; the linked texts too when they are the table's own.
    if (!ownsTexts) {
        return;
    }
    for (uint32_t i = 0; i < bucketCount; ++i) {
        for (StringNode* node = *Head(i); node != nullptr; node = node->next) {
            FreeText(node->text);
        }
    }
}

void* TStringManager::TakeNodeMemory() {
    if (freeList == nullptr) {
        blocks.emplace_back(new unsigned char[stride * NodesPerBlock]);
        unsigned char* block = blocks.back().get();
        // Pushed in address order, so the block's last node comes off first.
        for (std::size_t i = 0; i < NodesPerBlock; ++i) {
            // Constructing each node gives it a null text, by which ForEachNodeInBlocks skips
            // nodes that are still free.
            StringNode* node = new (block + i * stride) StringNode{};
            node->next = freeList;
            freeList = node;
        }
    }
    StringNode* node = freeList;
    freeList = node->next;
    // Clears nodeSize bytes, not just the StringNode part, so a larger derived node does not start
    // with what its previous use left behind.
    std::memset(static_cast<void*>(node), 0, nodeSize);
    return node;
}

StringNode* TStringManager::TakeNode() {
    return new (TakeNodeMemory()) StringNode{};
}

void TStringManager::ReleaseNode(StringNode* node, bool freeText) {
    if (freeText && node->text != nullptr) {
        FreeText(node->text);
    }
    // The null text marks the node as free for walks over the blocks, so it must be cleared even
    // when the text itself is not freed.
    node->text = nullptr;
    node->next = freeList;
    freeList = node;
}

void TStringManager::LinkFirst(StringNode* node) {
    StringNode** head = HeadOf(node->hash);
    node->next = *head;
    *head = node;
    // With 1024 buckets, the 2049th node triggers the doubling. Grow relinks nodes without moving
    // them in memory, so node stays valid, but a link pointer into the old bucket array does not.
    if (++nodeCount > NodesPerBucket * bucketCount) {
        Grow();
    }
}

// Afterwards *link already holds the following node, so a caller that goes on walking must not
// advance the link.
StringNode* TStringManager::Detach(StringNode** link) {
    StringNode* node = *link;
    *link = node->next;
    --nodeCount;
    return node;
}

void TStringManager::Grow() {
    // Old bucket i splits into new buckets i and i + oldCount; appending at each one's tail
    // in chain order keeps the newest node first.
    const uint32_t oldCount = bucketCount;
    const uint32_t newCount = oldCount * 2;
    std::unique_ptr<StringNode*[]> grown(new StringNode*[newCount]);
    const uint32_t newMask = newCount - 1;
    constexpr uint32_t Ahead = 16;  // buckets whose first node is fetched ahead of the move
    for (uint32_t i = 0; i < oldCount; ++i) {
        if (i + Ahead < oldCount) {
            __builtin_prefetch(*Head(i + Ahead));
        }
        StringNode** lowTail = &grown[i];
        StringNode** highTail = &grown[i + oldCount];
        StringNode* node = *Head(i);
        while (node != nullptr) {
            StringNode* next = node->next;
            // The wider mask adds one bit, so only two buckets are possible. Going from 4 to 8
            // buckets, old bucket 1 keeps hash 9 (9 & 7 = 1) and sends hash 5 to bucket 5.
            StringNode**& tail = (node->hash & newMask) == i ? lowTail : highTail;
            *tail = node;
            // tail is a reference, so this advances lowTail or highTail itself.
            tail = &node->next;
            node = next;
        }
        *lowTail = nullptr;
        *highTail = nullptr;
    }
    // Happens at the first doubling only. The sentinels must outlast the loop above, since Head
    // reads through them, and go back before the old array that points at them is replaced.
    if (sentinels) {
        for (uint32_t i = 0; i < oldCount; ++i) {
            ReleaseNode(buckets[i], false);
        }
        sentinels = false;
    }
    buckets = std::move(grown);
    bits += 1;
    bucketCount = newCount;
    mask = newMask;
}

StringNode* TStringManager::Intern(const char* text) {
    const uint32_t hash = HASH(text);
    if (StringNode* found = FindFrom(*HeadOf(hash), text, hash)) {
        return found;
    }
    return InsertCopy(CopyText(text, hash), hash);
}

StringNode* TStringManager::Intern(std::string_view text) {
    const uint32_t hash = HashOf(text);
    if (StringNode* found = FindFrom(*HeadOf(hash), text, hash)) {
        return found;
    }
    return InsertCopy(CopyText(text, hash), hash);
}

// Takes over copy, which CopyText must have made. The hash has to be set before LinkFirst, which
// picks the bucket by it, and Invalidate follows because the cached chain lacks the new node.
StringNode* TStringManager::InsertCopy(char* copy, uint32_t hash) {
    StringNode* node = TakeNode();
    node->text = copy;
    node->refCount = 1;
    node->hash = hash;
    node->chainNext = nullptr;
    LinkFirst(node);
    Invalidate();
    return node;
}

StringNode* TStringManager::Find(const char* text) {
    const uint32_t hash = HASH(text);
    return FindFrom(*HeadOf(hash), text, hash);
}

StringNode* TStringManager::FindFrom(StringNode* node, const char* text, uint32_t hash) {
    for (; node != nullptr; node = node->next) {
        if (node->hash == hash && node->text != nullptr && std::strcmp(node->text, text) == 0) {
            CountHit(node);
            return node;
        }
    }
    return nullptr;
}

// Checking the zero byte rules out longer texts: "ab" agrees with a stored "abc" for 2 characters,
// but the third is 'c'. A shorter stored text already fails strncmp at its own end, so the index
// stays within the stored text.
StringNode* TStringManager::FindFrom(StringNode* node, std::string_view text, uint32_t hash) {
    for (; node != nullptr; node = node->next) {
        // The stored text ends at its zero byte, which the given one has none of.
        if (node->hash == hash && node->text != nullptr &&
            (text.empty() || std::strncmp(node->text, text.data(), text.size()) == 0) &&
            node->text[text.size()] == '\0') {
            CountHit(node);
            return node;
        }
    }
    return nullptr;
}

void TStringManager::Remove(const char* text, bool freeText) {
    for (StringNode** link = HeadOf(HASH(text)); *link != nullptr; link = &(*link)->next) {
        if ((*link)->text != nullptr && std::strcmp((*link)->text, text) == 0) {
            // The walk has to stop here, because Unlink changes what link holds.
            Unlink(link, freeText);
            break;
        }
    }
    Invalidate();
}

void TStringManager::Clear() {
    for (uint32_t i = 0; i < bucketCount; ++i) {
        StringNode** head = Head(i);
        StringNode* node = *head;
        *head = nullptr;
        while (node != nullptr) {
            // Read before the release, which reuses next for the free list.
            StringNode* next = node->next;
            ReleaseNode(node, true);
            node = next;
        }
    }
    nodeCount = 0;
    Invalidate();
}

void TStringManager::Invalidate() {
    statsValid = false;
    chainHead = nullptr;
}

StringNode* TStringManager::BuildChain() {
    if (statsValid) {
        return chainHead;
    }
    chainHead = nullptr;
    StringNode* tail = nullptr;
    maxDepth = 0;
    entryCount = 0;
    int64_t sum = 0;
    for (uint32_t i = 0; i < bucketCount; ++i) {
        int32_t depth = 0;
        for (StringNode* node = *Head(i); node != nullptr; node = node->next) {
            node->chainNext = nullptr;
            depth += 1;
            entryCount += 1;
            if (tail == nullptr) {
                chainHead = node;
            } else {
                tail->chainNext = node;
            }
            tail = node;
            // Adds each node's place in its bucket, so the average is the number of nodes walked
            // to find one. Buckets of 3 and 1 nodes give (1 + 2 + 3 + 1) / 4, which integer
            // division makes 1.
            sum += depth;
        }
        if (depth > maxDepth) {
            maxDepth = depth;
        }
    }
    avgDepth = entryCount == 0 ? 0 : static_cast<int32_t>(sum / entryCount);
    statsValid = true;
    return chainHead;
}

// Compares addresses, not characters, so an equal text stored by another table is not found. The
// handle must still be live, since its hash is read from the bytes before it.
StringNode** TStringManager::LinkOfHandle(InternedStr text) const {
    for (StringNode** link = HeadOf(StoredHash(text)); *link != nullptr; link = &(*link)->next) {
        if ((*link)->text == text) {
            return link;
        }
    }
    return nullptr;
}

// Null and handles of other tables are ignored, and marking a text twice changes nothing, so
// holders may report shared texts repeatedly.
void TStringManager::Keep(InternedStr text) {
    if (text == nullptr) {
        return;
    }
    if (StringNode** link = LinkOfHandle(text)) {
        SetKept(*link, true);
    }
}

void TextMarker::Keep(InternedStr text) {
    table.Keep(text);
}

std::size_t TStringManager::Sweep() {
    if (!ownsTexts) {
        return 0;  // the texts are another table's to free
    }
    TextMarker marker(*this);
    for (const TextHolder* holder : holders) {
        holder->MarkTexts(marker);
    }
    std::size_t freed = 0;
    for (uint32_t i = 0; i < bucketCount; ++i) {
        StringNode** link = Head(i);
        while (*link != nullptr) {
            if (IsKept(*link)) {
                // Clearing the mark restores the hit count and leaves the node unmarked for the
                // next sweep.
                SetKept(*link, false);
                link = &(*link)->next;
            } else {
                // The link stays where it is: Unlink has already put the next node into it.
                Unlink(link, true);
                ++freed;
            }
        }
    }
    keptAtLastSweep = nodeCount;
    ++sweepCount;
    Invalidate();
    return freed;
}

bool TStringManager::SweepIfGrown() {
    // The floor spares small tables. After a sweep that kept 500 texts the next is due at 2 * 2048
    // = 4096 nodes; after one that kept 3000, at 6000.
    const std::size_t base = keptAtLastSweep > SweepFloor ? keptAtLastSweep : SweepFloor;
    const bool due = sweepPolicy == SweepPolicy::EveryCall ||
                     (sweepPolicy == SweepPolicy::WhenGrown && nodeCount >= SweepGrowth * base);
    if (!due) {
        return false;
    }
    Sweep();
    return true;
}

TextHolder::~TextHolder() {
    // Null when the holder was never registered or its table was destroyed first.
    if (heldTable != nullptr) {
        std::erase(heldTable->holders, this);
    }
}

void TextHolder::HoldTextsOf(TStringManager& table) {
    // A holder belongs to one table at a time. Leaving the old one first also keeps a repeated
    // call for the same table from listing it twice.
    if (heldTable != nullptr) {
        std::erase(heldTable->holders, this);
    }
    heldTable = &table;
    table.holders.push_back(this);
}
