// The keys of a complete settings file, for the settings tests.
#pragma once

#include <string>
#include <vector>

// "section.key" of every key a complete save writes, in the order it writes them.
std::vector<std::string> SavedKeyNames();
