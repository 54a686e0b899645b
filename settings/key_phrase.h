// The scrambling phrase that keys the stored form of encryption.key. It belongs to the
// installation: never fixed in the program and never kept in the settings file. It is
// taken from the environment variable HARVEX_KEY_PHRASE or, when that is not set, from
// the first line of the file harvex-key-phrase.txt in the user's profile folder
// (USERPROFILE, or HOME where that is not set), which only that user should be able to
// read. docs/settings.md tells the user how to set it up.
#pragma once

#include <string>
#include <string_view>

inline constexpr const char* KeyPhraseVariable = "HARVEX_KEY_PHRASE";
inline constexpr const char* KeyPhraseFileName = "harvex-key-phrase.txt";
inline constexpr std::size_t KeyPhraseLength = 31;

// True for a phrase of the one accepted form: 31 printable ASCII characters making four
// words separated by single blanks.
bool IsKeyPhrase(std::string_view phrase);

// The phrase from the variable, or else from the file; empty when neither gives one.
// The text is returned as found, whether or not IsKeyPhrase accepts it.
std::string FindKeyPhrase();
