/*
 * Wraps single Win32 calls that leave their error for GetLastError.
 */
#include "util/file_replace.h"
#include "util/win32.h"

bool MoveOverFile(const std::string& tempPath, const std::string& targetPath) {
    // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of turning into a
    // copy.
    return MoveFileExA(tempPath.c_str(), targetPath.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool DeleteFileAt(const std::string& path) {
    return DeleteFileA(path.c_str()) != 0;
}

bool IsReadOnlyFile(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // Both bits are masked, so a read-only directory, with both set, does not compare equal.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) ==
               FILE_ATTRIBUTE_READONLY;
}

FileError ReadOnlyFileError(const std::string& path) {
    return FileError{path, ERROR_ACCESS_DENIED, "the file is read-only"};
}
