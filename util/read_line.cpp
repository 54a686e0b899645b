/*
 * Wraps fgets and drops the newline it keeps; the rest of an overlong line comes with the next
 * call.
 */
#include "util/read_line.h"

#include <cstring>

char* ReadLineTrimmed(char* buffer, int size, std::FILE* file) {
    if (std::fgets(buffer, size, file) == nullptr) {
        return nullptr;
    }
    std::size_t length = std::strlen(buffer);
    if (length > 0 && buffer[length - 1] == '\n') {
        buffer[length - 1] = '\0';
    }
    return buffer;
}
