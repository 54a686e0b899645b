/*
 * Splits a path at its last slash or backslash by its text alone.
 */
#include "util/folder_files.h"

namespace {

std::size_t LastSeparator(const std::string& path) {
    return path.find_last_of("/\\");
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const std::size_t at = LastSeparator(path);
    if (at == std::string::npos) {
        return ".";
    }
    // A separator at index 0 is kept, so "/a" gives "/" and not an empty folder.
    return at == 0 ? path.substr(0, 1) : path.substr(0, at);
}

std::string NameOf(const std::string& path) {
    const std::size_t at = LastSeparator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}
