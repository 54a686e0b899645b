/*
 * Returns the first line of /etc/machine-id, empty when unreadable.
 */
#include <fstream>

#include "util/machine_id.h"

std::string MachineId() {
    std::ifstream in("/etc/machine-id");
    std::string id;
    std::getline(in, id);
    return id;
}
