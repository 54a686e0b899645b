#include <utility>

#include "util/durable_file.h"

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
