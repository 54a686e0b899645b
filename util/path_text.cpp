/*
 * Takes path texts apart and joins them by looking at their characters only. MergePathName splits
 * through NameStart, which knows both slashes and a drive colon, while FileNamePart and
 * DirectoryPart look for the backslash alone. So "a/b.txt" is split by the first and is one whole
 * name to the others.
 */
#include "util/path_text.h"

#include "util/char_class.h"

namespace {

// Where the name of a path begins when split into drive, directory, name and extension.
std::size_t NameStart(std::string_view path) {
    std::size_t separator = path.find_last_of("\\/");
    if (separator != std::string_view::npos) {
        return separator + 1;
    }
    // Without a separator only a drive prefix is set apart: "C:a.txt" gives 2, "a.txt" gives 0.
    return (path.size() >= 2 && path[1] == ':') ? 2 : 0;
}

}  // namespace

std::string JoinPath(std::string_view directory, std::string_view name) {
    std::string path(directory);
    if (path.empty() || (path.back() != '\\' && path.back() != ':')) {
        path.push_back('\\');
    }
    path.append(name);
    return path;
}

std::string& AppendBackslash(std::string& text) {
    if (text.empty() || text.back() == ':') {
        // "C:" becomes "C:.\", the current folder of that drive; a bare backslash would make it
        // the root.
        text.append(".\\");
    } else if (text.back() != '\\') {
        text.push_back('\\');
    }
    return text;
}

std::string MergePathName(std::string_view first, std::string_view second) {
    std::string merged(first.substr(0, NameStart(first)));
    merged.append(second.substr(NameStart(second)));
    return merged;
}

bool HasExtension(std::string_view name, std::string_view extension) {
    // Only the last point counts: "a.tar.gz" matches ".gz" but not ".tar.gz".
    std::size_t point = name.rfind('.');
    if (point == std::string_view::npos) {
        return false;
    }
    std::string_view tail = name.substr(point);
    if (tail.size() != extension.size()) {
        return false;
    }
    for (std::size_t i = 0; i < tail.size(); ++i) {
        if (FoldLower(tail[i]) != FoldLower(extension[i])) {
            return false;
        }
    }
    return true;
}

std::string_view FileNamePart(std::string_view path) {
    std::size_t separator = path.rfind('\\');
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string DirectoryPart(std::string_view path) {
    std::size_t separator = path.rfind('\\');
    return separator == std::string_view::npos ? std::string()
                                               : std::string(path.substr(0, separator + 1));
}
