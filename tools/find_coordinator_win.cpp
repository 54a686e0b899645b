// find_coordinator.exe: whether a coordinator serves in this Windows session (under Wine:
// this prefix), that is its window is there and its request mailslot takes records, and if
// so its process id, on standard output. The run script uses it to say when the coordinator
// it started serves. Exit status: 0 when one serves, 1 when none does.
#include <cstdio>

#include "protocol/records.h"
#include "util/win32.h"

int main() {
    HANDLE slot = CreateFileA(DupeSlotName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (slot == INVALID_HANDLE_VALUE) {
        return 1;
    }
    CloseHandle(slot);
    HWND frame = FindWindowA(nullptr, CoordinatorTitle);
    DWORD processId = 0;
    if (frame == nullptr || GetWindowThreadProcessId(frame, &processId) == 0 || processId == 0) {
        return 1;
    }
    std::printf("%lu\n", static_cast<unsigned long>(processId));
    return 0;
}
