// The duplicate list files: one line per entry (the forms are in list_line.h), CRLF line
// ends, no header. The reader takes whole lines of up to MaxListLine characters and cuts
// poster and key at 255; the writer puts each bucket's entries oldest first and picks a
// form that reads back, so loading a saved list gives the same entries, stamps and
// answers as long as the list's size and flags are the same at the load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "dupes/dupe_list.h"
#include "util/file_error.h"

inline constexpr const char* SubjectListFileName = "dupesubj.lst";
inline constexpr const char* FileListFileName = "dupefile.lst";
inline constexpr std::size_t MaxListLine = 4095;
// What a list file's backup adds to its name: "dupesubj.lst.bak".
inline constexpr const char* ListBackupSuffix = ".bak";

// HomeDir, a backslash and the name.
std::string ListPath(const std::string& name);

// Merges the file's entries into the list through Lookup (so the list's flags decide
// what merges), giving each its stamp; ageCounter ends at the largest stamp read, and is 0
// when the file cannot be read. Lines without a positive stamp or without text are skipped.
// Stamps beyond both the list's size and its number of entries (a damaged or forged file)
// are renumbered 1, 2, 3... in their order, so that they cannot drive a purge of the rest.
// Returns how many entries the file held (the lines read as entries).
std::size_t LoadList(TDupeStringManager& list, const std::string& path);

// What ReadListFile read.
struct ListFileRead {
    bool found = false;       // the file could be opened
    uint32_t crc = 0;         // the CRC-32 of its bytes
    uint64_t bytes = 0;       // its size
    std::size_t entries = 0;  // the lines read as entries
};
// LoadList without the renumbering: merges the file's entries and sets ageCounter to the
// largest stamp read (0 without a file).
ListFileRead ReadListFile(TDupeStringManager& list, const std::string& path);
// The renumbering of LoadList, for a list just read by ReadListFile.
void KeepStampsInProportion(TDupeStringManager& list);

// Writes every entry in BuildChain order to a temporary file beside path and moves it
// over path. Returns none when the file was written; otherwise what failed, naming path
// with the system's code and reason of the first failed step. The old file is then left
// whole and the temporary file removed. A read-only file is left as it is
// (ReadOnlyFileError).
std::optional<FileError> SaveList(TDupeStringManager& list, const std::string& path);

// Keeps the file at path as it is under path + ListBackupSuffix, replacing an older backup
// in one step (a temporary file, then a move). Returns none when the backup was written;
// otherwise what failed, naming the backup. The list file is never changed.
std::optional<FileError> BackUpListFile(const std::string& path);
