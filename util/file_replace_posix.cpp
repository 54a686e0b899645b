#include <cstdio>

#include "util/file_replace.h"

bool MoveOverFile(const std::string& tempPath, const std::string& targetPath) {
    return std::rename(tempPath.c_str(), targetPath.c_str()) == 0;
}

bool DeleteFileAt(const std::string& path) {
    return std::remove(path.c_str()) == 0;
}
