#include "util/file_replace.h"
#include "util/win32.h"

bool MoveOverFile(const std::string& tempPath, const std::string& targetPath) {
    return MoveFileExA(tempPath.c_str(), targetPath.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool DeleteFileAt(const std::string& path) {
    return DeleteFileA(path.c_str()) != 0;
}
