/*
 * Asks gethostname, holding back one zeroed byte so the name stays terminated.
 */
#include <unistd.h>

#include "util/computer_name.h"

std::string ComputerName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}
