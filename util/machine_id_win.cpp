#include "util/machine_id.h"
#include "util/win32.h"

std::string MachineId() {
    char text[128] = {};
    DWORD bytes = sizeof text;
    // A 64-bit program: the key is read from the registry's own view, not a redirected one.
    const LSTATUS status = RegGetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Cryptography",
                                        "MachineGuid", RRF_RT_REG_SZ, nullptr, text, &bytes);
    if (status != ERROR_SUCCESS) {
        return {};
    }
    return std::string(text);
}
