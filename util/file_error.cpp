/*
 * Packages the last system error, its code read before the text lookup, and formats path and
 * reason.
 */
#include "util/file_error.h"

FileError LastFileError(const std::string& path) {
    const uint32_t code = LastSystemError();
    return FileError{path, code, SystemErrorText(code)};
}

std::string Describe(const FileError& error) {
    if (error.reason.empty()) {
        return error.path;
    }
    return error.path + ": " + error.reason;
}
