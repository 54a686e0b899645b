#include "dupes/string_manager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "util/scatter_table.h"

namespace {

constexpr std::size_t NodesPerBlock = 32;
// Nodes hold pointers: strides are multiples of the pointer alignment (4 on 32-bit).
constexpr std::size_t NodeAlign = alignof(StringNode);

// A stored text carries its hash in the four bytes before it, so that tables keyed by
// interned handles (the duplicate lists) find their bucket without hashing again.
char* CopyText(const char* text, uint32_t hash) {
    std::size_t n = std::strlen(text) + 1;
    char* block = new char[sizeof hash + n];
    std::memcpy(block, &hash, sizeof hash);
    std::memcpy(block + sizeof hash, text, n);
    return block + sizeof hash;
}

void FreeText(char* text) {
    delete[](text - sizeof(uint32_t));
}

}  // namespace

uint32_t TStringManager::StoredHash(InternedStr text) {
    uint32_t hash;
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
        h = ((h >> 15) + (h << 1)) ^ ScatterTable[*p];
    }
    return h;
}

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
    // Blocks go with the vector; the linked texts too when they are the table's own.
    if (!ownsTexts) {
        return;
    }
    for (uint32_t i = 0; i < bucketCount; ++i) {
        for (StringNode* node = buckets[i]->next; node != nullptr; node = node->next) {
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
            StringNode* node = new (block + i * stride) StringNode{};
            node->next = freeList;
            freeList = node;
        }
    }
    StringNode* node = freeList;
    freeList = node->next;
    std::memset(static_cast<void*>(node), 0, nodeSize);
    return node;
}

StringNode* TStringManager::TakeNode() {
    return new (TakeNodeMemory()) StringNode{};
}

void TStringManager::ReleaseNode(StringNode* node, bool freeText) {
    if (freeText && node->text != nullptr) {
        FreeText(node->text);
        node->text = nullptr;
    }
    node->next = freeList;
    freeList = node;
}

StringNode* TStringManager::Intern(const char* text) {
    const uint32_t hash = HASH(text);
    StringNode* sentinel = buckets[hash & mask];
    if (StringNode* found = FindInBucket(sentinel, text, hash)) {
        return found;
    }
    StringNode* node = TakeNode();
    node->text = CopyText(text, hash);
    node->refCount = 1;
    node->hash = hash;
    node->chainNext = nullptr;
    node->owner = this;
    node->next = sentinel->next;
    sentinel->next = node;
    Invalidate();
    return node;
}

StringNode* TStringManager::Find(const char* text) {
    const uint32_t hash = HASH(text);
    return FindInBucket(buckets[hash & mask], text, hash);
}

StringNode* TStringManager::FindInBucket(StringNode* sentinel, const char* text, uint32_t hash) {
    for (StringNode* node = sentinel->next; node != nullptr; node = node->next) {
        if (node->hash == hash && node->text != nullptr && std::strcmp(node->text, text) == 0) {
            node->refCount += 1;
            return node;
        }
    }
    return nullptr;
}

StringNode* TStringManager::FindPredecessor(const char* text) const {
    StringNode* prev = buckets[HASH(text) & mask];
    for (StringNode* node = prev->next; node != nullptr; prev = node, node = node->next) {
        if (node->text != nullptr && std::strcmp(node->text, text) == 0) {
            return prev;
        }
    }
    return nullptr;
}

void TStringManager::Remove(const char* text, bool freeText) {
    if (StringNode* prev = FindPredecessor(text)) {
        StringNode* node = prev->next;
        prev->next = node->next;
        ReleaseNode(node, freeText);
    }
    Invalidate();
}

void TStringManager::Clear() {
    for (uint32_t i = 0; i < bucketCount; ++i) {
        StringNode* node = buckets[i]->next;
        buckets[i]->next = nullptr;
        while (node != nullptr) {
            StringNode* next = node->next;
            ReleaseNode(node, true);
            node = next;
        }
    }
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
        for (StringNode* node = buckets[i]->next; node != nullptr; node = node->next) {
            node->chainNext = nullptr;
            depth += 1;
            entryCount += 1;
            if (tail == nullptr) {
                chainHead = node;
            } else {
                tail->chainNext = node;
            }
            tail = node;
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
