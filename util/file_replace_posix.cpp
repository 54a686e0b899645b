/*
 * Wraps single C and POSIX calls that leave their error in errno for LastFileError.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "util/file_replace.h"

bool MoveOverFile(const std::string& tempPath, const std::string& targetPath) {
    return std::rename(tempPath.c_str(), targetPath.c_str()) == 0;
}

bool DeleteFileAt(const std::string& path) {
    return std::remove(path.c_str()) == 0;
}

bool IsReadOnlyFile(const std::string& path) {
    struct stat status {};
    // One write bit for anyone is enough to answer false: mode 0444 is read-only, 0464 is not.
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

FileError ReadOnlyFileError(const std::string& path) {
    return FileError{path, static_cast<uint32_t>(EACCES), "the file is read-only"};
}
