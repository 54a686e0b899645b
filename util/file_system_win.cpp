/*
 * Looks up files, folders and drives through Win32, creates folder chains, and copies or moves
 * files. The existence checks share FindFirstEntry, and MoveOrCopyFile falls back on CopyFileData
 * when a plain move fails. Failures come back as false, without a reason.
 */
#include "util/file_system_win.h"

#include <cstdio>
#include <memory>

#include "util/win32.h"

namespace {

// The first directory entry matching path, if any.
bool FindFirstEntry(const std::string& path, WIN32_FIND_DATAA& entryOut) {
    // The path may hold wildcards, in which case the first match fills entryOut; a path ending in
    // a backslash finds nothing.
    HANDLE search = FindFirstFileA(path.c_str(), &entryOut);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    FindClose(search);
    return true;
}

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

FileHandle OpenFile(const std::string& path, const char* mode) {
    return FileHandle(std::fopen(path.c_str(), mode), &std::fclose);
}

constexpr std::size_t CopyBlockSize = 4096;

}  // namespace

bool FileExists(const std::string& path) {
    WIN32_FIND_DATAA entry;
    return FindFirstEntry(path, entry);
}

bool FileExistsIn(const std::string& directory, const std::string& name) {
    return FileExists(directory + "\\" + name);
}

bool DirectoryExists(const std::string& path) {
    WIN32_FIND_DATAA entry;
    return FindFirstEntry(path, entry) && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool DriveExists(int drive) {
    char root[] = "A:\\";
    root[0] = static_cast<char>('A' + drive);
    return GetDriveTypeA(root) != DRIVE_NO_ROOT_DIR;
}

const char* DriveTypeName(const std::string& root) {
    switch (GetDriveTypeA(root.c_str())) {
        case DRIVE_REMOVABLE:
            return "Removable Disk";
        case DRIVE_FIXED:
            return "Fixed Disk";
        case DRIVE_REMOTE:
            return "Network Disk";
        case DRIVE_CDROM:
            return "CD-ROM Disc";
        case DRIVE_RAMDISK:
            return "Ram Disk";
        default:
            return "Unknown Disk";
    }
}

// Creates each missing folder that ends at a backslash, parents first; text after the last one is
// taken as a file name. For C:\a\b\f.txt it makes C:\a and then C:\a\b.
bool MakeDirectories(std::string& path) {
    for (std::size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1)) {
        // Passes over the drive part and the . and .. steps, which are not folders to create.
        if (at > 0 && (path[at - 1] == ':' || path[at - 1] == '.')) {
            continue;
        }
        std::string folder = path.substr(0, at);
        if (folder.empty() || DirectoryExists(folder)) {
            continue;
        }
        if (!CreateDirectoryA(folder.c_str(), nullptr)) {
            // Cuts the caller's path to the folder that could not be made.
            path.resize(at);
            return false;
        }
    }
    return true;
}

bool CopyFileData(const std::string& destination, const std::string& source) {
    FileHandle in = OpenFile(source, "rb");
    if (!in) {
        return false;
    }
    // Opened after the source, because wb empties the destination: a source that cannot be opened
    // leaves it untouched.
    FileHandle out = OpenFile(destination, "wb");
    if (!out) {
        return false;
    }
    char block[CopyBlockSize];
    for (;;) {
        std::size_t got = std::fread(block, 1, sizeof(block), in.get());
        if (std::fwrite(block, 1, got, out.get()) != got) {
            // Closed first, since Windows refuses to delete a file that is open this way.
            out.reset();
            DeleteFileA(destination.c_str());
            return false;
        }
        if (got < sizeof(block)) {
            break;
        }
    }
    // Buffered bytes that cannot be written count as a short write too.
    if (std::fclose(out.release()) != 0) {
        DeleteFileA(destination.c_str());
        return false;
    }
    return true;
}

bool MoveOrCopyFile(const std::string& destination, const std::string& source) {
    // MoveFileA does not replace an existing file; the copy below does.
    if (MoveFileA(source.c_str(), destination.c_str())) {
        return true;
    }
    if (!CopyFileData(destination, source)) {
        return false;
    }
    // The source goes only after CopyFileData has reported success.
    DeleteFileA(source.c_str());
    return true;
}
