// HomeDir: the directory that was current when the program started. Every file of the
// coordinator (list files, daily log, help file, the Harvex executable) is named from it.
#pragma once

#include <string>

// At most 259 characters; empty when the current directory could not be read.
extern std::string HomeDir;
