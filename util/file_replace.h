// Replacing a file as a whole: the new contents are written beside it under a temporary
// name and then moved over it in one step, so a crash leaves the old file or the new one,
// never a mixture. One implementation per platform (posix rename, Win32 MoveFileEx).
#pragma once

#include <string>

// Moves tempPath over targetPath, replacing it in one step.
// Returns false when the move failed (both files are then as they were).
bool MoveOverFile(const std::string& tempPath, const std::string& targetPath);

// Deletes the file; returns false when it could not be deleted.
bool DeleteFileAt(const std::string& path);
