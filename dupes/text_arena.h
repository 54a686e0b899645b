// TextArena: the memory of a string table's stored texts. A block is carved from chunks of
// ChunkBytes in steps of Step bytes, without the general allocator's own header and
// rounding (for a text of 48 bytes, with the hash the table keeps before it, that is 8 of
// the 64 bytes a heap block takes); a freed block goes on the free list of its size and is
// taken again by the next text of that size. Blocks larger than LargestCarved are heap
// blocks of their own. The chunks go with the arena, never before: a table swept hard keeps
// its free blocks for the texts that come after.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

class TextArena {
  public:
    static constexpr std::size_t Step = 8;  // a block's size and address are multiples of it
    static constexpr std::size_t LargestCarved = 512;
    static constexpr std::size_t ChunkBytes = 64 * 1024;

    TextArena() = default;
    TextArena(const TextArena&) = delete;
    TextArena& operator=(const TextArena&) = delete;

    // A block of at least bytes bytes, aligned to Step. REQUIRES: bytes > 0.
    char* Allocate(std::size_t bytes);
    // Gives back a block that Allocate returned for the same bytes.
    void Free(char* block, std::size_t bytes);

  private:
    static std::size_t Rounded(std::size_t bytes) { return (bytes + Step - 1) / Step * Step; }

    std::vector<std::unique_ptr<char[]>> chunks;
    char* carveAt = nullptr;  // the unused rest of the newest chunk
    std::size_t carveLeft = 0;
    // Free blocks by size / Step, each holding the next one's address in its first bytes.
    std::array<char*, LargestCarved / Step + 1> freeBlocks{};
};
