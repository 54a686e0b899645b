// The platform's private profile functions on one named file (a bare file name lives in
// the Windows directory), and the long-value helpers of the settings file on them.
#pragma once

#include <cstdint>
#include <string>

#include "settings/profile_store.h"

class PrivateProfileStore : public ProfileStore {
  public:
    // REQUIRES: fileName outlives the store.
    explicit PrivateProfileStore(const char* fileName) : fileName(fileName) {}

    int32_t ReadInt(const char* section, const char* key, int32_t def) override;
    std::string ReadText(const char* section, const char* key, const char* def,
                         std::size_t size) override;
    bool WriteText(const char* section, const char* key, const char* value) override;

    // Makes the platform write out whatever it still holds of the file. The platform
    // gives no result for this (Wine always answers failure).
    void Flush();

  private:
    const char* fileName;
};

// The key's value as a long (see ParseProfileLong), def when it is missing.
int32_t ReadProfileLong(const char* section, const char* key, int32_t def, const char* fileName);

// Writes value as signed decimal text; returns the platform's result, nonzero on success.
int WriteProfileLong(const char* section, const char* key, int32_t value, const char* fileName);

// The full path where the platform keeps a profile file given by a bare name: the
// Windows directory, a backslash and the name.
std::string ProfileFilePath(const char* fileName);
