// Writes subject Adds ("flood 0", "flood 1", ...) into the coordinator's request slot as
// fast as it can, until it is ended: the peer that floods in the close test. (A write into
// a full slot can wait without end under Wine, so the flood runs as a process of its own,
// which the test ends.)
#include <string>

#include "protocol/records.h"
#include "tests/support/test_records.h"
#include "util/win32.h"

int main() {
    HANDLE slot = CreateFileA(DupeSlotName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (slot == INVALID_HANDLE_VALUE) {
        return 1;
    }
    for (long i = 0;; ++i) {
        const DupeRequest add = Request(DupeOp::Add, ListKind::Subject, GetCurrentProcessId(),
                                        "flood " + std::to_string(i));
        DWORD put = 0;
        if (!WriteFile(slot, &add, sizeof add, &put, nullptr)) {
            Sleep(1);
        }
    }
}
