/*
 * Implements DurableFile on a POSIX file descriptor. Open sets the position and size to the file's
 * end, and Write and CutTo then move both together, so size stays equal to the offset of the next
 * write.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "util/durable_file.h"

std::optional<FileError> DurableFile::Open(const std::string& givenPath, Mode mode) {
    Close();
    path = givenPath;
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == Mode::Create ? O_TRUNC : 0);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        return Failure();
    }
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0) {
        // Captured before close, which may overwrite errno.
        FileError failed = Failure();
        ::close(fd);
        return failed;
    }
    handle = fd;
    size = static_cast<uint64_t>(end);
    return std::nullopt;
}

std::optional<FileError> DurableFile::Write(const void* data, std::size_t count) {
    const auto* p = static_cast<const char*>(data);
    while (count > 0) {
        const ssize_t n = ::write(static_cast<int>(handle), p, count);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Failure();
        }
        // write may take fewer bytes than asked: after 4 of 10, the loop goes on with the other 6.
        p += n;
        count -= static_cast<std::size_t>(n);
        size += static_cast<uint64_t>(n);
    }
    return std::nullopt;
}

std::optional<FileError> DurableFile::Flush() {
    if (::fsync(static_cast<int>(handle)) != 0) {
        return Failure();
    }
    return std::nullopt;
}

std::optional<FileError> DurableFile::CutTo(uint64_t newSize) {
    const int fd = static_cast<int>(handle);
    // ftruncate leaves the offset alone; without the lseek, the next write would start past the
    // new end and leave a gap of zeros.
    if (::ftruncate(fd, static_cast<off_t>(newSize)) != 0 ||
        ::lseek(fd, static_cast<off_t>(newSize), SEEK_SET) < 0) {
        return Failure();
    }
    size = newSize;
    return std::nullopt;
}

std::optional<FileError> DurableFile::Close() {
    if (handle == NoHandle) {
        return std::nullopt;
    }
    const int fd = static_cast<int>(handle);
    // Cleared first, so that a failed close is not repeated on a number the system may have
    // reused.
    handle = NoHandle;
    if (::close(fd) != 0) {
        return Failure();
    }
    return std::nullopt;
}
