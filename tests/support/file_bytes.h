// Whole files as bytes, for tests that set up or check a file: no text-mode line ends,
// no partial reads.
#pragma once

#include <string>

// The file's bytes; empty when it does not exist or cannot be read.
std::string ReadFileBytes(const std::string& path);

// Replaces the file by bytes (creating it); false when it cannot be written.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
