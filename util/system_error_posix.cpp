/*
 * Gives errno as an unsigned code and strerror's text for it.
 */
#include <cerrno>
#include <cstring>

#include "util/file_error.h"

std::string SystemErrorText(uint32_t code) {
    return std::strerror(static_cast<int>(code));
}

uint32_t LastSystemError() {
    return static_cast<uint32_t>(errno);
}
