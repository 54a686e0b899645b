// The settings file "kvncoord.ini": every setting is read into its process-wide value
// (settings/settings_values.h, dupes/dupe_settings.h) once at start-up and written back
// once at exit, through the platform's private profile functions. The file lives in the
// Windows directory. A save never leaves a damaged file: it writes a copy beside the file
// and then puts the copy in its place in one step.
#pragma once

#include <optional>
#include <string>

#include "settings/settings_io.h"
#include "util/file_error.h"

// The settings file's name, without a folder.
inline const char* SettingsFileName() {
    return "kvncoord.ini";
}

// Fills every setting from the settings file (defaults for what it lacks) and sets
// SettingsLoaded. The key phrase (settings/key_phrase.h) is looked up here, once.
void LoadSettings();

// Writes every setting back when SettingsLoaded; otherwise leaves the file untouched.
// Returns none when the settings were written (or there was nothing to write); otherwise
// what failed, naming the settings file. A file that cannot be written keeps what it
// held, and a read-only one is left as it is.
std::optional<FileError> SaveSettings();

// What the user should know about the stored [share] password (SharePasswordNote under
// the phrase the load looked up), or empty.
std::string StoredPasswordNote();

// Whether the load found a usable key phrase, so that a password set now is kept.
bool KeyPhraseIsSet();
