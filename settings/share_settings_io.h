// Reading and writing the [share] section. The password line holds either the password
// in the clear, as a user may write it by hand while the coordinator is closed, or its
// scrambled form, "scrambled:" and the hexadecimal text of ScrambleToHex under the
// installation's key phrase. A save writes the scrambled form; without a usable phrase it
// leaves the password line as it stands in the file. The client certificate's password
// (tls_client_cert_password) and the sentinels' (sentinel_password) are kept the same way.
#pragma once

#include <string>

#include "settings/profile_store.h"

inline constexpr const char* ShareSection = "share";
inline constexpr const char* ScrambledPasswordPrefix = "scrambled:";

// Fills cfg::share from the store: missing keys take their defaults and numbers out of
// their range take theirs too (stream_length at least 1, the rest as ShareSettings says).
// Marks the section for writing when the store had any of its keys.
void LoadShareSettingsFrom(ProfileStore& store, const std::string& phrase);

// Writes the section when it is marked for writing (else writes nothing and returns
// true). Returns false when a write failed.
bool SaveShareSettingsTo(ProfileStore& store, const std::string& phrase);

// What the user should know about where the passwords stand (one line each), or empty: it stays in
// the clear for want of a key phrase, or it could not be read or used. Never holds the password
// itself.
std::string SharePasswordNote(const std::string& phrase);
