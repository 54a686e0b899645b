/*
 * Implements DurableFile on a Win32 handle, stored as an integer whose NoHandle value of -1
 * matches INVALID_HANDLE_VALUE. Open places the file pointer at the end and takes size from it;
 * Write and CutTo keep the two in step.
 */
#include "util/durable_file.h"
#include "util/win32.h"

namespace {

HANDLE AsHandle(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

std::optional<FileError> DurableFile::Open(const std::string& givenPath, Mode mode) {
    Close();
    path = givenPath;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              mode == Mode::Create ? CREATE_ALWAYS : OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return Failure();
    }
    LARGE_INTEGER end{};
    if (!SetFilePointerEx(file, LARGE_INTEGER{}, &end, FILE_END)) {
        FileError failed = Failure();
        CloseHandle(file);
        return failed;
    }
    handle = reinterpret_cast<intptr_t>(file);
    size = static_cast<uint64_t>(end.QuadPart);
    return std::nullopt;
}

std::optional<FileError> DurableFile::Write(const void* data, std::size_t count) {
    const auto* p = static_cast<const char*>(data);
    while (count > 0) {
        // WriteFile takes a 32-bit count, so larger data goes out in pieces of at most 0x40000000
        // bytes; three times that size needs at least three calls.
        const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(AsHandle(handle), p, chunk, &written, nullptr)) {
            return Failure();
        }
        if (written == 0) {
            // The call succeeded and left no error code, so one is set for Failure to read; going
            // on without progress could loop forever.
            SetLastError(ERROR_WRITE_FAULT);
            return Failure();
        }
        p += written;
        count -= written;
        size += written;
    }
    return std::nullopt;
}

std::optional<FileError> DurableFile::Flush() {
    if (!FlushFileBuffers(AsHandle(handle))) {
        return Failure();
    }
    return std::nullopt;
}

std::optional<FileError> DurableFile::CutTo(uint64_t newSize) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(newSize);
    // SetEndOfFile cuts at the file pointer, so the pointer moves first, and it is then already in
    // place for the next write.
    if (!SetFilePointerEx(AsHandle(handle), at, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(AsHandle(handle))) {
        return Failure();
    }
    size = newSize;
    return std::nullopt;
}

std::optional<FileError> DurableFile::Close() {
    if (handle == NoHandle) {
        return std::nullopt;
    }
    HANDLE file = AsHandle(handle);
    handle = NoHandle;
    if (!CloseHandle(file)) {
        return Failure();
    }
    return std::nullopt;
}
