// Replacing a file as a whole: the new contents are written beside it under a temporary
// name and then moved over it in one step, so a crash leaves the old file or the new one,
// never a mixture. A file the user marked read-only is not replaced: its savers ask
// IsReadOnlyFile first. One implementation per platform (posix rename and the file's
// write permission, Win32 MoveFileEx and the read-only attribute).
#pragma once

#include <string>

#include "util/file_error.h"

// Moves tempPath over targetPath, replacing it in one step.
// Returns false when the move failed (both files are then as they were).
bool MoveOverFile(const std::string& tempPath, const std::string& targetPath);

// Deletes the file; returns false when it could not be deleted.
bool DeleteFileAt(const std::string& path);

// Whether path names an existing file marked read-only: under Win32 its read-only
// attribute, natively a file without write permission for anyone.
bool IsReadOnlyFile(const std::string& path);

// What a save that leaves the read-only file at path as it is returns: the system's code
// for a denied access and the reason "the file is read-only".
FileError ReadOnlyFileError(const std::string& path);
