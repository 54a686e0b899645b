#include "settings/settings_file.h"

#include <string>

#include "settings/key_phrase.h"
#include "settings/profile_win.h"
#include "settings/share_settings_io.h"
#include "settings/window_place.h"
#include "util/file_replace.h"
#include "util/win32.h"

namespace {

// Looked up by the load, so that the save keys the stored key the same way.
std::string KeyPhrase;

// The copy that a save writes before it replaces the file.
constexpr const char* SaveCopySuffix = ".new";

// The failure of the last system call, for the settings file at path. A profile write
// that failed without a code is told as a write fault.
FileError Failure(const std::string& path) {
    uint32_t code = LastSystemError();
    if (code == 0) {
        code = ERROR_WRITE_FAULT;
    }
    return FileError{path, code, SystemErrorText(code)};
}

void RemoveFile(const std::string& path) {
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileAt(path);
}

// Writes the file's bytes through to the disk.
bool FlushToDisk(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool flushed = FlushFileBuffers(file) != 0;
    CloseHandle(file);
    return flushed;
}

}  // namespace

void LoadSettings() {
    KeyPhrase = FindKeyPhrase();
    PrivateProfileStore store(SettingsFileName());
    LoadSettingsFrom(store, GetSystemMetrics(SM_CXSCREEN), KeyPhrase);
    LoadShareSettingsFrom(store, KeyPhrase);
    LoadWindowPlaceFrom(store);
}

std::string StoredPasswordNote() {
    return SharePasswordNote(KeyPhrase);
}

bool KeyPhraseIsSet() {
    return IsKeyPhrase(KeyPhrase);
}

std::optional<FileError> SaveSettings() {
    if (!SettingsLoaded) {
        return std::nullopt;
    }
    const std::string path = ProfileFilePath(SettingsFileName());
    const std::string copy = path + SaveCopySuffix;
    if (IsReadOnlyFile(path)) {
        return ReadOnlyFileError(path);
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A copy left by a save that was cut short is stale: start from the file itself.
    RemoveFile(copy);
    if (attributes != INVALID_FILE_ATTRIBUTES && !CopyFileA(path.c_str(), copy.c_str(), FALSE)) {
        return Failure(path);
    }
    PrivateProfileStore store(copy.c_str());
    std::optional<FileError> failed;
    const bool written = SaveSettingsTo(store, KeyPhrase);
    const bool shareWritten = SaveShareSettingsTo(store, KeyPhrase);
    const bool placeWritten = SaveWindowPlaceTo(store);
    if (!written || !shareWritten || !placeWritten) {
        failed = Failure(path);
    }
    store.Flush();
    if (!failed && !FlushToDisk(copy)) {
        failed = Failure(path);
    }
    if (!failed && !MoveOverFile(copy, path)) {
        failed = Failure(path);
    }
    if (failed) {
        RemoveFile(copy);
    }
    return failed;
}
