/*
 * Binds ProfileStore to one file through the Win32 profile calls and adds helpers that take the
 * file name directly. ReadProfileLong makes a short-lived store to share the text conversion;
 * WriteProfileLong calls the platform itself and passes on its result.
 */
#include "settings/profile_win.h"

#include <vector>

#include "settings/profile_long.h"
#include "util/path_text.h"
#include "util/win32.h"

int32_t PrivateProfileStore::ReadInt(const char* section, const char* key, int32_t def) {
    // The call returns a UINT; the cast brings a stored -1 back from 4294967295.
    return static_cast<int32_t>(GetPrivateProfileIntA(section, key, def, fileName));
}

std::string PrivateProfileStore::ReadText(const char* section, const char* key, const char* def,
                                          std::size_t size) {
    std::vector<char> buffer(size, '\0');
    DWORD got = GetPrivateProfileStringA(section, key, def, buffer.data(), static_cast<DWORD>(size),
                                         fileName);
    return std::string(buffer.data(), got < size ? got : size - 1);
}

bool PrivateProfileStore::WriteText(const char* section, const char* key, const char* value) {
    return WritePrivateProfileStringA(section, key, value, fileName) != 0;
}

void PrivateProfileStore::Flush() {
    // Three null arguments ask for the cached file to be written out, not for a key to change.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, fileName);
}

int32_t ReadProfileLong(const char* section, const char* key, int32_t def, const char* fileName) {
    PrivateProfileStore store(fileName);
    return ReadProfileLongFrom(store, section, key, def);
}

int WriteProfileLong(const char* section, const char* key, int32_t value, const char* fileName) {
    return WritePrivateProfileStringA(section, key, FormatProfileLong(value).c_str(), fileName);
}

std::string ProfileFilePath(const char* fileName) {
    char folder[MAX_PATH];
    UINT length = GetWindowsDirectoryA(folder, sizeof(folder));
    // 0 means failure, and a length of at least the buffer size means folder was too small; the
    // bare name is then returned.
    if (length == 0 || length >= sizeof(folder)) {
        return fileName;
    }
    return JoinPath(std::string_view(folder, length), fileName);
}
