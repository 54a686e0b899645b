/*
 * Requests up to 512 bytes are served from the free list of their rounded size first, then carved
 * from the newest chunk; Free pushes a block on the front of its list, so the last one freed is
 * reused first.
 */
#include "dupes/text_arena.h"

#include <cstring>

char* TextArena::Allocate(std::size_t bytes) {
    const std::size_t size = Rounded(bytes);
    if (size > LargestCarved) {
        return new char[size];
    }
    char*& free = freeBlocks[size / Step];
    if (free != nullptr) {
        char* block = free;
        std::memcpy(&free, block, sizeof free);
        return block;
    }
    if (carveLeft < size) {
        // The rest of the chunk (less than one block of this size) goes on its free list.
        if (carveLeft >= Step) {
            // The rest is a multiple of 8 below 512, so Free lists it and never reaches delete[].
            Free(carveAt, carveLeft);
        }
        chunks.emplace_back(new char[ChunkBytes]);
        carveAt = chunks.back().get();
        carveLeft = ChunkBytes;
    }
    char* block = carveAt;
    carveAt += size;
    carveLeft -= size;
    return block;
}

void TextArena::Free(char* block, std::size_t bytes) {
    const std::size_t size = Rounded(bytes);
    if (size > LargestCarved) {
        delete[] block;
        return;
    }
    char*& free = freeBlocks[size / Step];
    std::memcpy(block, &free, sizeof free);
    free = block;
}
