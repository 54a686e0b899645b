/*
 * Holds the platform-independent half of DurableFile, its moves and destructor, and
 * ReplaceWholeFile, which chains open, write, optional flush, close and move. Each step runs only
 * while nothing has failed, except Close, which always runs so that the temporary file is no
 * longer open when it is moved or deleted.
 */
#include <utility>

#include "util/durable_file.h"
#include "util/file_replace.h"

// The source is left with NoHandle, so its destructor does not close the file now owned here.
DurableFile::DurableFile(DurableFile&& other) noexcept
    : handle(std::exchange(other.handle, NoHandle)),
      path(std::move(other.path)),
      size(other.size) {}

DurableFile& DurableFile::operator=(DurableFile&& other) noexcept {
    if (this != &other) {
        Close();
        handle = std::exchange(other.handle, NoHandle);
        path = std::move(other.path);
        size = other.size;
    }
    return *this;
}

DurableFile::~DurableFile() {
    Close();
}

FileError DurableFile::Failure() const {
    return LastFileError(path);
}

std::optional<FileError> ReplaceWholeFile(const std::string& path, const std::string& text,
                                          bool durable) {
    const std::string tempPath = path + ".tmp";
    DurableFile file;
    std::optional<FileError> failed = file.Open(tempPath, DurableFile::Mode::Create);
    if (!failed) {
        failed = file.Write(text.data(), text.size());
    }
    if (!failed && durable) {
        failed = file.Flush();
    }
    if (auto closeFailed = file.Close(); closeFailed && !failed) {
        failed = closeFailed;
    }
    if (!failed && !MoveOverFile(tempPath, path)) {
        failed = LastFileError(path);
    }
    if (failed) {
        // Runs after the failure is captured, because a delete may change the last system error.
        DeleteFileAt(tempPath);
    }
    return failed;
}
