// The file name taken from any subject: empty, or a run of at most 255 name characters
// that stands in the subject and holds its first full stop, with a separator (or the
// subject's edge) on either side.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dupes/subject_file_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view subject(reinterpret_cast<const char*>(data), size);
    const std::string name = FileNameFromSubject(subject);
    const std::size_t dot = subject.find('.');
    if (name.empty()) {
        return 0;
    }
    if (dot == std::string_view::npos || name.size() > 255) {
        std::abort();
    }
    for (char c : name) {
        if (!IsFileNameChar(static_cast<unsigned char>(c))) {
            std::abort();
        }
    }
    std::size_t start = dot;
    while (start > 0 && IsFileNameChar(static_cast<unsigned char>(subject[start - 1]))) {
        --start;
    }
    if (subject.substr(start, name.size()) != name) {
        std::abort();
    }
    const std::size_t end = start + name.size();
    if (end < subject.size() && IsFileNameChar(static_cast<unsigned char>(subject[end]))) {
        std::abort();
    }
    return 0;
}
