// One profile file as the settings code sees it: the three operations of the platform's
// private profile functions (read an integer, read a text, write a text) on one file.
// The Win32 build implements it on GetPrivateProfileIntA, GetPrivateProfileStringA and
// WritePrivateProfileStringA (settings/profile_win.h); tests put a store of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ProfileStore {
  public:
    virtual ~ProfileStore() = default;

    // The key's value converted as the platform converts an integer, or def when the key
    // (or its section, or the file) is missing.
    virtual int32_t ReadInt(const char* section, const char* key, int32_t def) = 0;

    // The key's value, or def when it is missing, cut to at most size - 1 characters.
    // REQUIRES: size >= 1.
    virtual std::string ReadText(const char* section, const char* key, const char* def,
                                 std::size_t size) = 0;

    // Sets the key to value, adding the key (and section) when missing. Returns false
    // when the file could not be written.
    virtual bool WriteText(const char* section, const char* key, const char* value) = 0;
};
