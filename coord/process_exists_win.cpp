/*
 * Opens the process with a limited query right and judges it by its exit code.
 */
#include "coord/process_exists_win.h"

#include "util/win32.h"

bool ProcessRuns(uint32_t processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (process == nullptr) {
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    DWORD code = 0;
    // An ended process can still be opened while somebody holds a handle to it, so opening it
    // proves nothing yet.
    const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}
