#include "app/window_claim_win.h"

namespace {

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The folder of the claims of this display, made when missing; empty when none can be.
std::string ClaimFolder() {
    std::string folder;
    if (UnderWine() && GetFileAttributesA("Z:\\tmp") != INVALID_FILE_ATTRIBUTES) {
        folder = "Z:\\tmp\\harvex-coordinator-windows";
    } else {
        char temp[MAX_PATH] = {};
        const DWORD length = GetTempPathA(sizeof temp, temp);
        if (length == 0 || length >= sizeof temp) {
            return "";
        }
        folder = std::string(temp, length) + "harvex-coordinator-windows";
    }
    CreateDirectoryA(folder.c_str(), nullptr);
    char display[64] = {};
    const DWORD length = GetEnvironmentVariableA("DISPLAY", display, sizeof display);
    std::string name = "display";
    if (length > 0 && length < sizeof display) {
        for (const char* c = display; *c != '\0'; ++c) {
            const bool plain = (*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'z') ||
                               (*c >= 'A' && *c <= 'Z') || *c == '.';
            name += plain ? *c : '_';
        }
    }
    folder += "\\" + name;
    CreateDirectoryA(folder.c_str(), nullptr);
    const DWORD attributes = GetFileAttributesA(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return "";
    }
    return folder;
}

}  // namespace

bool TWindowClaim::Take(int32_t left, int32_t top) {
    Release();
    static const std::string folder = ClaimFolder();
    if (folder.empty()) {
        return true;
    }
    const std::string path =
        folder + "\\" + std::to_string(left) + "_" + std::to_string(top) + ".claim";
    file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        return true;
    }
    const DWORD error = GetLastError();
    // Held by another: the file is there. Anything else (a folder we may not write) is no
    // reason to move the window.
    return error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
           error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED;
}

void TWindowClaim::Release() {
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
}
