/*
 * Makes a uniquely named folder for a test and deletes it, with all it holds, when the object
 * goes. Files are written and read in binary, so the bytes stay exactly as given. The constructor
 * must run first, as the other methods build their paths on the root it sets.
 */
#include "tests/util/temp_dir_win.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

void RemoveTree(const std::string& folder) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = entry.cFileName;
            // Following these would lead back into this folder or out to its parent. In a do loop,
            // continue still goes on to FindNextFileA.
            if (name == "." || name == "..") {
                continue;
            }
            std::string path = folder + "\\" + name;
            // DeleteFileA refuses a read-only file, so the attributes are reset first.
            SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                DeleteFileA(path.c_str());
            }
        } while (FindNextFileA(search, &entry));
        // An open search can keep the folder in use, so it is closed before the removal.
        FindClose(search);
    }
    RemoveDirectoryA(folder.c_str());
}

}  // namespace

TempDir::TempDir() {
    char base[MAX_PATH];
    GetTempPathA(sizeof(base), base);
    // Tells apart the folders of one process; the process id tells apart test programs running
    // together.
    static int serial = 0;
    root = std::string(base) + "harvex_test_" + std::to_string(GetCurrentProcessId()) + "_" +
           std::to_string(++serial);
    CreateDirectoryA(root.c_str(), nullptr);
}

TempDir::~TempDir() {
    RemoveTree(root);
}

void TempDir::Write(const std::string& name, const std::string& contents) const {
    std::ofstream out(*this / name, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::string TempDir::Read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
