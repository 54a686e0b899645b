/*
 * Copies a duplicate list's entries into one flat array and turns that array into the text of a
 * list file. The constructor fills the array from the pool blocks, on helper threads for a large
 * list, and keeps the list's bucket mask, so FileOrder can later sort from the copy without going
 * back to the list. WriteListImage and ListImageText both draw on FormatImage, so the file and the
 * text in memory agree. The array's memory passes from image to image through TakeStorage, which
 * leaves the old image empty.
 */
#include "dupes/list_image.h"

#include <algorithm>
#include <functional>
#include <system_error>
#include <thread>
#include <utility>

#include "dupes/list_line.h"
#include "util/crc32.h"
#include "util/durable_file.h"

namespace {

constexpr std::size_t ChunkBytes = 256 * 1024;

// Hands the image's text to put in chunks of about ChunkBytes; stops at the first false.
bool FormatImage(const TListImage& image, const std::function<bool(const std::string&)>& put) {
    std::string chunk;
    // The size is tested only after a line is added, so a chunk can pass ChunkBytes by one line;
    // the extra 2048 bytes leave room for it.
    chunk.reserve(ChunkBytes + 2048);
    const std::span<const ListImageEntry> slots = image.Slots();
    for (uint32_t at : image.FileOrder()) {
        const ListImageEntry& e = slots[at];
        AppendListLine(chunk, e.stamp, e.from, e.key, e.lines);
        if (chunk.size() >= ChunkBytes) {
            if (!put(chunk)) {
                return false;
            }
            chunk.clear();
        }
    }
    // With no entries put is never called and the result is still true, so an empty list gives an
    // empty file.
    return chunk.empty() || put(chunk);
}

// Copies the entries of the pool blocks first to end into the slots from the first
// block's own on, marks the slots left over as holding none and returns how many it copied.
std::size_t CopyBlocks(const TDupeStringManager& list, std::size_t first, std::size_t end,
                       ListImageEntry* slots) {
    // The range comes from the block numbers alone, so parts copied on different threads never
    // write the same slot.
    ListImageEntry* const from = slots + first * TStringManager::NodesPerBlock;
    ListImageEntry* const stop = slots + end * TStringManager::NodesPerBlock;
    ListImageEntry* out = from;
    list.ForEachEntryInBlocks(first, end, [&](const DupeEntry& e) {
        *out++ = ListImageEntry{e.text, e.from == NaString ? nullptr : e.from, e.serial, e.lines,
                                e.stamp};
    });
    const auto copied = static_cast<std::size_t>(out - from);
    // Entries are packed at the front of the range. Reused memory may still hold an earlier
    // image's entries here, and the null key is what makes FileOrder skip a slot.
    for (; out < stop; ++out) {
        out->key = nullptr;
        out->from = nullptr;
    }
    return copied;
}

}  // namespace

TListImage::TListImage(TDupeStringManager& list, ListImageStorage given)
    : storage(std::move(given)), bucketMask(list.Mask()), ageCounter(list.ageCounter) {
    const std::size_t blocks = list.BlockCount();
    slotCount = blocks * TStringManager::NodesPerBlock;
    if (storage.capacity < slotCount) {
        // Room to grow, so that the next images reuse it.
        const std::size_t room = slotCount + slotCount / 8;
        // The old contents are not carried over, since CopyBlocks writes each slot in use.
        storage.slots.reset(new ListImageEntry[room]);
        storage.capacity = room;
    }
    ListImageEntry* const slots = storage.slots.get();
    const unsigned available = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t parts =
        blocks < ParallelFromBlocks ? 1 : std::min<std::size_t>(CopyThreads, available);
    std::vector<std::size_t> copied(parts, 0);
    auto copyPart = [&](std::size_t part) {
        // Each part ends where the next begins, so no block is missed or copied twice: 4099 blocks
        // in 4 parts split at 1024, 2049 and 3074.
        copied[part] = CopyBlocks(list, blocks * part / parts, blocks * (part + 1) / parts, slots);
    };
    std::vector<std::thread> helpers;
    for (std::size_t part = 1; part < parts; ++part) {
        try {
            helpers.emplace_back(copyPart, part);
        } catch (const std::system_error&) {
            copyPart(part);  // no thread to be had: this one copies that part too
        }
    }
    copyPart(0);
    // The counts in copied may be read only after the joins.
    for (std::thread& helper : helpers) {
        helper.join();
    }
    for (std::size_t n : copied) {
        entryCount += n;
    }
    // MarkTexts walks all slots, so the image becomes a holder only once they are filled.
    HoldTextsOf(list.strings());
}

std::vector<uint32_t> TListImage::FileOrder() const {
    struct Key {
        uint32_t bucket;
        uint32_t at;
        uint64_t serial;
    };
    std::vector<Key> keys;
    keys.reserve(entryCount);
    const std::span<const ListImageEntry> slots = Slots();
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].key != nullptr) {
            keys.push_back(Key{TStringManager::StoredHash(slots[i].key) & bucketMask,
                               static_cast<uint32_t>(i), slots[i].serial});
        }
    }
    // Entries given as bucket/serial 1/2, 3/7, 3/4 come out as 3/4, 3/7, 1/2.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return a.bucket != b.bucket ? a.bucket > b.bucket : a.serial < b.serial;
    });
    std::vector<uint32_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        order[i] = keys[i].at;
    }
    return order;
}

ListImageStorage TListImage::TakeStorage() {
    // With the count at zero, a later MarkTexts on this image does not reach into the memory given
    // away.
    slotCount = 0;
    entryCount = 0;
    return std::move(storage);
}

void TListImage::MarkTexts(TextMarker& marker) const {
    for (const ListImageEntry& e : Slots()) {
        marker.Keep(e.key);
        marker.Keep(e.from);
    }
}

std::optional<FileError> WriteListImage(const TListImage& image, const std::string& path,
                                        ListImageWritten& Written) {
    Written = ListImageWritten{};
    DurableFile file;
    std::optional<FileError> failed = file.Open(path, DurableFile::Mode::Create);
    if (failed) {
        return failed;
    }
    FormatImage(image, [&](const std::string& chunk) {
        failed = file.Write(chunk.data(), chunk.size());
        // The CRC and size also take in a chunk whose write failed, so Written counts only when no
        // failure is returned.
        Written.crc = Crc32Update(Written.crc, chunk.data(), chunk.size());
        Written.bytes += chunk.size();
        return !failed;
    });
    if (!failed) {
        failed = file.Flush();
    }
    // The file is closed on every path after a successful open, and an earlier failure takes
    // precedence over one from Close.
    if (auto closeFailed = file.Close(); closeFailed && !failed) {
        failed = closeFailed;
    }
    return failed;
}

std::string ListImageText(const TListImage& image) {
    std::string text;
    FormatImage(image, [&](const std::string& chunk) {
        text += chunk;
        return true;
    });
    return text;
}
