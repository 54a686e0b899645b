// Files, folders and drives through the platform: existence tests by the platform's own
// matching, folder chains, drive types, and copying or moving a file. Paths are texts of
// the platform's form; nothing here shows a message, results say what happened.
#pragma once

#include <string>

// True when anything (a file or a folder) matches path; wildcard characters in path are
// matched as the platform matches them.
bool FileExists(const std::string& path);

// FileExists of directory, a backslash and name. The directory's last character is not
// looked at: "C:\" gives "C:\\name".
bool FileExistsIn(const std::string& directory, const std::string& name);

// True when the first entry matching path is a folder.
bool DirectoryExists(const std::string& path);

// True unless the platform reports that the root of the drive does not exist. drive is 0
// for A, 1 for B and so on.
bool DriveExists(int drive);

// The name of the drive type of a root path such as "C:\": "Removable Disk", "Fixed Disk",
// "Network Disk", "CD-ROM Disc", "Ram Disk", else "Unknown Disk".
const char* DriveTypeName(const std::string& root);

// Creates every missing folder named by path up to its last backslash (the part after it
// is not created; a part that ends in a colon or a point is skipped). Returns true when
// all exist. On failure returns false and cuts path at the backslash after the folder
// that could not be created.
bool MakeDirectories(std::string& path);

// Copies the bytes of source to destination (created or truncated). Returns false when
// either cannot be opened, or when a write falls short, which deletes the destination.
bool CopyFileData(const std::string& destination, const std::string& source);

// Moves source to destination: renamed when the platform can, else copied and the source
// deleted. Returns false only when the copy failed.
bool MoveOrCopyFile(const std::string& destination, const std::string& source);
