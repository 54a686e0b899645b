// Reading every setting from a profile file and writing every setting back, in the file's
// fixed order, with the load-time colour fix-ups and the stored key in scrambled form.
// settings/settings_file.h puts these on the real settings file.
#pragma once

#include <cstdint>
#include <string>

#include "settings/profile_store.h"

// False until the first load has finished; never cleared.
inline bool SettingsLoaded = false;

// Screens narrower than this get the compact layout (miscpref.style 1) by default.
inline constexpr int32_t CompactStyleScreenWidth = 800;

// Fills every setting from the store, missing keys taking their defaults; screenWidth
// decides the default of miscpref.style. The stored key is unscrambled with phrase;
// when phrase is not a usable key phrase (IsKeyPhrase), the key is left empty. Sets
// SettingsLoaded.
void LoadSettingsFrom(ProfileStore& store, int32_t screenWidth, const std::string& phrase);

// Writes every setting into the store, when SettingsLoaded (otherwise writes nothing and
// returns true). The key is written scrambled with phrase; without a usable phrase it is
// not written at all, so that whatever the file holds there stays as it is.
// Returns false when any write failed.
bool SaveSettingsTo(ProfileStore& store, const std::string& phrase);
