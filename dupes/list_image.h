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
#include <optional>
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

class TListImage final : public TextHolder {
  public:
    // Copies the list's entries and its ageCounter, into storage (whose memory is
    // reused: a vector handed back by TakeStorage costs no fresh pages).
    explicit TListImage(TDupeStringManager& list, std::vector<ListImageEntry> storage = {});

    void MarkTexts(TextMarker& marker) const override;

    // The entries, in no particular order.
    const std::vector<ListImageEntry>& Entries() const { return entries; }
    // The positions in Entries() in the order of the list file: buckets from the last to
    // the first, and each bucket's entries oldest first (the reverse of BuildChain order).
    // Sorts a copy of the keys: a thread that writes the image may call it while the
    // window's thread reads the image.
    std::vector<uint32_t> FileOrder() const;
    // The entries' memory, emptied, for the next image.
    std::vector<ListImageEntry> TakeStorage();
    int32_t AgeCounter() const { return ageCounter; }

  private:
    std::vector<ListImageEntry> entries;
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
