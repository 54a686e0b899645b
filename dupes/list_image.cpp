#include "dupes/list_image.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "dupes/list_line.h"
#include "util/crc32.h"
#include "util/durable_file.h"

namespace {

constexpr std::size_t ChunkBytes = 256 * 1024;

// Hands the image's text to put in chunks of about ChunkBytes; stops at the first false.
bool FormatImage(const TListImage& image, const std::function<bool(const std::string&)>& put) {
    std::string chunk;
    chunk.reserve(ChunkBytes + 2048);
    const std::vector<ListImageEntry>& entries = image.Entries();
    for (uint32_t at : image.FileOrder()) {
        const ListImageEntry& e = entries[at];
        AppendListLine(chunk, e.stamp, e.from, e.key, e.lines);
        if (chunk.size() >= ChunkBytes) {
            if (!put(chunk)) {
                return false;
            }
            chunk.clear();
        }
    }
    return chunk.empty() || put(chunk);
}

}  // namespace

TListImage::TListImage(TDupeStringManager& list, std::vector<ListImageEntry> storage)
    : entries(std::move(storage)), bucketMask(list.Mask()), ageCounter(list.ageCounter) {
    entries.clear();
    entries.reserve(list.NodeCount());
    list.ForEachEntryInPool([&](const DupeEntry& e) {
        entries.push_back(ListImageEntry{e.text, e.from == NaString ? nullptr : e.from, e.serial,
                                         e.lines, e.stamp});
    });
    HoldTextsOf(list.strings());
}

std::vector<uint32_t> TListImage::FileOrder() const {
    struct Key {
        uint32_t bucket;
        uint32_t at;
        uint64_t serial;
    };
    std::vector<Key> keys(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        keys[i] = Key{TStringManager::StoredHash(entries[i].key) & bucketMask,
                      static_cast<uint32_t>(i), entries[i].serial};
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return a.bucket != b.bucket ? a.bucket > b.bucket : a.serial < b.serial;
    });
    std::vector<uint32_t> order(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        order[i] = keys[i].at;
    }
    return order;
}

std::vector<ListImageEntry> TListImage::TakeStorage() {
    std::vector<ListImageEntry> storage = std::move(entries);
    storage.clear();
    entries.clear();
    return storage;
}

void TListImage::MarkTexts(TextMarker& marker) const {
    for (const ListImageEntry& e : entries) {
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
        Written.crc = Crc32Update(Written.crc, chunk.data(), chunk.size());
        Written.bytes += chunk.size();
        return !failed;
    });
    if (!failed) {
        failed = file.Flush();
    }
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
