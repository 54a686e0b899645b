#include "dupes/list_image.h"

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
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        AppendListLine(chunk, it->stamp, it->from, it->key, it->lines);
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
    : entries(std::move(storage)), ageCounter(list.ageCounter) {
    entries.clear();
    entries.reserve(list.NodeCount());
    list.ForEachEntry([&](const DupeEntry& e) {
        entries.push_back(
            ListImageEntry{e.text, e.from == NaString ? nullptr : e.from, e.lines, e.stamp});
    });
    HoldTextsOf(list.strings());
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
