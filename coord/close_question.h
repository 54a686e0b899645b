// What the close asks when a file could not be written: which files, why, and whether to
// close anyway (No keeps the coordinator running with everything in memory).
#pragma once

#include <string>
#include <vector>

#include "util/file_error.h"

// The question's caption. Never the main window's title, which the instances look for.
inline constexpr const char* UnsavedFilesCaption = "Not saved";

// The question's text: each failed file with the system's reason, one a line, then what
// Yes and No do. REQUIRES: failed is not empty.
std::string UnsavedFilesQuestion(const std::vector<FileError>& failed);
