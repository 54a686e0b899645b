/*
 * Opens the mailslot anew for each message, writes it in a single WriteFile call and closes the
 * handle before judging the result, so no handle outlives a call.
 */
#include "tests/support/mailslot_writer_win.h"

#include "util/win32.h"

bool WriteSlot(const char* slotName, const void* bytes, std::size_t size) {
    HANDLE slot = CreateFileA(slotName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (slot == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(slot, bytes, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(slot);
    return ok && written == size;
}
