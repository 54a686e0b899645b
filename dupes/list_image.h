// TListImage: a copy of a duplicate list's entries, taken on the window's thread and
// written to a list file on another, so that writing a large list never holds up the
// window. The copy is taken in the pool's memory order, the fastest walk there is, with
// each entry's serial; the writing thread puts it in the file's order. It keeps the
// entries' handles, stamps and line counts, not their texts:
// it is a holder of the string table's texts (text_holder.h), so a sweep keeps every
// text it names, and the texts themselves never change while they are held. Reading
// them from another thread is safe while the image lives; the image is made and
// destroyed on the window's thread only.
//
// The file written is the one SaveList writes for the same list (list_file.h): each
// bucket's entries oldest first, in the forms of list_line.h, CRLF line ends.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dupes/dupe_list.h"
#include "dupes/text_holder.h"
#include "util/file_error.h"

struct ListImageEntry {
    InternedStr key;
    InternedStr from;  // none: the poster was not given (NaString)
    uint64_t serial;   // the entry's DupeEntry::serial
    int32_t lines;
    int32_t stamp;
};

// The memory of an image's entries, handed from one image to the next so that a new
// image costs no fresh pages.
struct ListImageStorage {
    std::unique_ptr<ListImageEntry[]> slots;
    std::size_t capacity = 0;
};

class TListImage final : public TextHolder {
  public:
    // A list of this many pool blocks and more is copied on several threads at once
    // (at most CopyThreads, the window's own one of them).
    static constexpr std::size_t ParallelFromBlocks = 4096;
    static constexpr unsigned CopyThreads = 4;

    // Copies the list's entries and its ageCounter, into storage's memory when it is
    // large enough.
    explicit TListImage(TDupeStringManager& list, ListImageStorage storage = {});

    void MarkTexts(TextMarker& marker) const override;

    // The copy: a slot for each node of the list's pool, in no particular order; the
    // slots of nodes that were not entries have no key.
    std::span<const ListImageEntry> Slots() const { return {storage.slots.get(), slotCount}; }
    // How many entries the copy holds.
    std::size_t EntryCount() const { return entryCount; }
    // The positions in Slots() of the entries, in the order of the list file: buckets from
    // the last to the first, and each bucket's entries oldest first (the reverse of
    // BuildChain order). Sorts a copy of the keys: a thread that writes the image may call
    // it while the window's thread reads the image.
    std::vector<uint32_t> FileOrder() const;
    // The entries' memory, for the next image.
    ListImageStorage TakeStorage();
    int32_t AgeCounter() const { return ageCounter; }

  private:
    ListImageStorage storage;
    std::size_t slotCount = 0;
    std::size_t entryCount = 0;
    uint32_t bucketMask;  // the list's, when the copy was taken
    int32_t ageCounter;
};

// What writing an image produced.
struct ListImageWritten {
    uint32_t crc = 0;    // CRC-32 of the whole file
    uint64_t bytes = 0;  // its size
};

// Writes the image to path (replacing a file there) and flushes it to the disk. Returns
// what failed, or none with Written filled. Safe on any thread while the image lives.
std::optional<FileError> WriteListImage(const TListImage& image, const std::string& path,
                                        ListImageWritten& Written);

// The text of the file the image writes.
std::string ListImageText(const TListImage& image);
