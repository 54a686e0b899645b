/*
 * Asks GetComputerNameA, which changes length from buffer size to name length.
 */
#include "util/computer_name.h"
#include "util/win32.h"

std::string ComputerName() {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = sizeof name;
    if (!GetComputerNameA(name, &length)) {
        return {};
    }
    return std::string(name, length);
}
