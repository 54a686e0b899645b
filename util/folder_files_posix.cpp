/*
 * Lists a folder with readdir and keeps the entries that stat reports as regular files.
 */
#include <dirent.h>
#include <sys/stat.h>

#include "util/folder_files.h"

std::vector<std::string> FileNamesIn(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat info {};
        // stat follows symbolic links, so a link to a regular file is listed too.
        if (::stat((folder + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            names.push_back(name);
        }
    }
    ::closedir(dir);
    return names;
}
