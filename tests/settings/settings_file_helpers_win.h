// The real settings file for the Win32 settings tests: its path, its bytes, a fresh
// start from known contents, and a check that a file is whole.
#pragma once

#include <string>

#include "tests/settings/saved_keys.h"

// The full path of the settings file in the Windows directory.
std::string SettingsPath();

// The file's bytes; empty when it does not exist.
std::string ReadSettingsBytes();

// Replaces the file by contents (removing any read-only mark and a stale save copy
// first); with contents null, removes it.
void StartSettingsFile(const char* contents);

// Sets or (with value null) removes an environment variable of this process and of the
// processes it starts.
void SetEnvironment(const char* name, const char* value);

// Empty when text holds every key of SavedKeyNames, each in its own section with a
// decimal value where a number belongs; otherwise what is wrong.
std::string WholeFileProblems(const std::string& text);

// The value of section.key in text, or "<missing>".
std::string ValueIn(const std::string& text, const std::string& section, const std::string& key);
