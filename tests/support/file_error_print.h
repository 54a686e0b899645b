// How a FileError shows in a failed expectation: "PATH: REASON (code N)", not its bytes.
#pragma once

#include <ostream>

#include "util/file_error.h"

inline void PrintTo(const FileError& error, std::ostream* out) {
    *out << Describe(error) << " (code " << error.code << ")";
}
