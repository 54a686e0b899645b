// DurableFile: a file written through the system's own calls, so that a write is handed
// to the system at once and Flush returns only once what was written has reached the
// disk (fsync, FlushFileBuffers). For journals and for files that are moved into place
// and must be whole when they get there. One implementation per platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "util/file_error.h"

class DurableFile {
  public:
    enum class Mode {
        Create,  // an empty file, replacing one that was there
        Append,  // the file as it is (made empty when missing); writes go at its end
    };

    DurableFile() = default;
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;
    DurableFile(DurableFile&& other) noexcept;
    DurableFile& operator=(DurableFile&& other) noexcept;
    // Closes the file (what was written stays; only Flush makes it durable).
    ~DurableFile();

    // Opens path for writing; readers and a delete by others are not locked out. Closes
    // a file this one held first.
    std::optional<FileError> Open(const std::string& path, Mode mode);
    bool IsOpen() const { return handle != NoHandle; }
    const std::string& Path() const { return path; }
    // The file's size as this object wrote it: where the next write goes.
    uint64_t Size() const { return size; }

    // Writes all size bytes at the end, or says what failed (part may have been written:
    // CutTo the last good size before writing again).
    std::optional<FileError> Write(const void* data, std::size_t count);
    // Returns once everything written so far is on the disk.
    std::optional<FileError> Flush();
    // Makes the file end at newSize (no larger than Size()); the next write goes there.
    std::optional<FileError> CutTo(uint64_t newSize);
    // Closes the file; says what failed when the system reports it.
    std::optional<FileError> Close();

  private:
    static constexpr intptr_t NoHandle = -1;
    FileError Failure() const;

    intptr_t handle = NoHandle;  // a file descriptor, or a Win32 HANDLE
    std::string path;
    uint64_t size = 0;
};

// Replaces the file at path by text as a whole: writes it beside path under a temporary
// name, flushes it to the disk when durable is set, and moves it over path in one step,
// so a crash leaves the old file or the new one. Returns what failed; the old file is
// then as it was and the temporary file removed.
std::optional<FileError> ReplaceWholeFile(const std::string& path, const std::string& text,
                                          bool durable);
