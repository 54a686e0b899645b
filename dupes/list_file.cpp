#include "dupes/list_file.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "dupes/line_reader.h"
#include "dupes/list_line.h"
#include "util/file_replace.h"
#include "util/home_dir.h"

namespace {

InternedStr InternText(TStringManager& strings, std::string_view field, bool escaped,
                       std::string& scratch) {
    if (escaped) {
        DecodeListText(field, scratch);
    } else {
        scratch.assign(field.substr(0, MaxListText));
    }
    return strings.Intern(scratch.c_str())->text;
}

// Merges one line into the list; false for a line that holds no entry.
bool LoadLine(TDupeStringManager& list, std::string_view text, std::string& scratch) {
    ListLine line;
    if (!ParseListLine(text, line)) {
        return false;
    }
    TStringManager& strings = list.strings();
    InternedStr from = NaString;
    if (line.hasPoster) {
        from = InternText(strings, line.poster, line.escaped, scratch);
    }
    InternedStr key = InternText(strings, line.key, line.escaped, scratch);
    DupeEntry* e = list.Lookup(key, from, line.lines, true);
    e->stamp = line.stamp;
    if (line.stamp > list.ageCounter) {
        list.ageCounter = line.stamp;
    }
    return true;
}

}  // namespace

std::string ListPath(const std::string& name) {
    return HomeDir + "\\" + name;
}

// A list's stamps never run past its size or its number of entries (whichever is larger)
// unless the file was damaged or forged: one line stamped 2147483647 would make the next
// purge drop every other entry. Such stamps are renumbered 1, 2, 3... in their order
// (equal stamps stay equal), which keeps what the purge needs, the order of the entries.
void KeepStampsInProportion(TDupeStringManager& list) {
    if (list.ageCounter <= list.size) {
        return;
    }
    DupeEntry* first = list.FirstEntry();
    if (list.ageCounter <= list.EntryCount()) {
        return;
    }
    std::vector<DupeEntry*> entries;
    for (DupeEntry* e = first; e != nullptr; e = TDupeStringManager::NextEntry(e)) {
        entries.push_back(e);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const DupeEntry* a, const DupeEntry* b) { return a->stamp < b->stamp; });
    int32_t rank = 0;
    int32_t previous = 0;
    for (DupeEntry* e : entries) {
        if (rank == 0 || e->stamp != previous) {
            ++rank;
            previous = e->stamp;
        }
        e->stamp = rank;
    }
    list.ageCounter = rank;
}

ListFileRead ReadListFile(TDupeStringManager& list, const std::string& path) {
    list.ageCounter = 0;
    ListFileRead read;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return read;
    }
    LineReader reader(file, MaxListLine);
    std::string line;
    std::string scratch;
    while (reader.Next(line)) {
        if (LoadLine(list, line, scratch)) {
            ++read.entries;
        }
    }
    std::fclose(file);
    read.found = true;
    read.crc = reader.Crc();
    read.bytes = reader.BytesRead();
    return read;
}

std::size_t LoadList(TDupeStringManager& list, const std::string& path) {
    const ListFileRead read = ReadListFile(list, path);
    KeepStampsInProportion(list);
    return read.entries;
}

std::optional<FileError> SaveList(TDupeStringManager& list, const std::string& path) {
    if (IsReadOnlyFile(path)) {
        return ReadOnlyFileError(path);
    }
    const std::string tempPath = path + ".tmp";
    std::FILE* file = std::fopen(tempPath.c_str(), "wb");
    if (file == nullptr) {
        return LastFileError(path);
    }
    std::optional<FileError> failed;
    // Oldest first within each bucket: the reader then rebuilds every bucket in the same
    // order, so no line merges with one that it did not match when it was added (100
    // lines added after 111 is an entry of its own; read first, 100 would take in 111).
    std::vector<const DupeEntry*> entries;
    for (DupeEntry* e = list.FirstEntry(); e != nullptr; e = TDupeStringManager::NextEntry(e)) {
        entries.push_back(e);
    }
    std::string chunk;
    chunk.reserve(64 * 1024);
    auto writeChunk = [&] {
        if (!failed && std::fwrite(chunk.data(), 1, chunk.size(), file) != chunk.size()) {
            failed = LastFileError(path);
        }
        chunk.clear();
    };
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        const DupeEntry& e = **it;
        AppendListLine(chunk, e.stamp, e.from == NaString ? nullptr : e.from, e.text, e.lines);
        if (chunk.size() >= 60 * 1024) {
            writeChunk();
        }
    }
    writeChunk();
    if (std::fflush(file) != 0 && !failed) {
        failed = LastFileError(path);
    }
    if (std::fclose(file) != 0 && !failed) {
        failed = LastFileError(path);
    }
    if (!failed && !MoveOverFile(tempPath, path)) {
        failed = LastFileError(path);
    }
    if (failed) {
        DeleteFileAt(tempPath);
    }
    return failed;
}

std::optional<FileError> BackUpListFile(const std::string& path) {
    const std::string backupPath = path + ListBackupSuffix;
    const std::string tempPath = backupPath + ".tmp";
    std::FILE* from = std::fopen(path.c_str(), "rb");
    if (from == nullptr) {
        return LastFileError(path);
    }
    std::FILE* to = std::fopen(tempPath.c_str(), "wb");
    if (to == nullptr) {
        std::optional<FileError> failed = LastFileError(backupPath);
        std::fclose(from);
        return failed;
    }
    std::optional<FileError> failed;
    std::vector<char> buffer(64 * 1024);
    while (!failed) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), from);
        if (got == 0) {
            if (std::ferror(from) != 0) {
                failed = LastFileError(path);
            }
            break;
        }
        if (std::fwrite(buffer.data(), 1, got, to) != got) {
            failed = LastFileError(backupPath);
        }
    }
    std::fclose(from);
    if (std::fclose(to) != 0 && !failed) {
        failed = LastFileError(backupPath);
    }
    if (!failed && !MoveOverFile(tempPath, backupPath)) {
        failed = LastFileError(backupPath);
    }
    if (failed) {
        DeleteFileAt(tempPath);
    }
    return failed;
}
