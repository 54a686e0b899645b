// The names of the files in a folder, for finding the numbered files that belong
// together (a list's journals). One implementation per platform.
#pragma once

#include <string>
#include <vector>

// The names (without the folder) of the plain files in folder, in no set order; empty
// when the folder cannot be read.
std::vector<std::string> FileNamesIn(const std::string& folder);

// The folder part of path (up to its last '/' or '\\', without it; "." without one) and
// the name part.
std::string FolderOf(const std::string& path);
std::string NameOf(const std::string& path);
