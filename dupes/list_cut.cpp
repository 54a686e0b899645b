/*
 * Reads and writes a small text file holding a heading and up to two cuts. The position of a line
 * alone tells the newest cut from the previous one, so WriteListCuts puts the newest first and
 * ReadListCuts takes them in that order.
 */
#include "dupes/list_cut.h"

#include <cinttypes>
#include <cstdio>
#include <string_view>

#include "util/durable_file.h"

namespace {

constexpr std::string_view Heading = "harvex list cut";

bool ParseCut(const std::string& line, ListCut& Out) {
    unsigned long long generation = 0;
    unsigned int crc = 0;
    unsigned long long bytes = 0;
    int ageCounter = 0;
    char extra = 0;
    // The final %c matches only if something other than white space follows the fourth number, so
    // a result of 5 rejects the line, as does one below 4.
    if (std::sscanf(line.c_str(), "%llu %8x %llu %d %c", &generation, &crc, &bytes, &ageCounter,
                    &extra) != 4) {
        return false;
    }
    Out = ListCut{generation, crc, bytes, ageCounter};
    return true;
}

std::string CutLine(const ListCut& cut) {
    // The longest line takes 64 characters with its line end (20, 8, 20 and 11 for the fields, 3
    // spaces, CRLF), so nothing is cut.
    char line[96];
    std::snprintf(line, sizeof line, "%llu %08x %llu %d\r\n",
                  static_cast<unsigned long long>(cut.generation), static_cast<unsigned>(cut.crc),
                  static_cast<unsigned long long>(cut.bytes), static_cast<int>(cut.ageCounter));
    return line;
}

}  // namespace

ListCuts ReadListCuts(const std::string& path) {
    ListCuts cuts;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return cuts;
    }
    char text[512];
    const std::size_t size = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[size] = '\0';
    std::string_view rest(text, size);
    std::string lines[3];
    int count = 0;
    while (!rest.empty() && count < 3) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines[count++] = std::string(line);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    if (count < 2 || lines[0] != Heading) {
        return cuts;
    }
    ListCut cut;
    if (ParseCut(lines[1], cut)) {
        cuts.newest = cut;
        // The second cut counts only after a good first one; if it is damaged, the newest is still
        // returned.
        if (count == 3 && ParseCut(lines[2], cut)) {
            cuts.previous = cut;
        }
    }
    return cuts;
}

std::optional<FileError> WriteListCuts(const std::string& path, const ListCuts& cuts) {
    std::string text(Heading);
    text += "\r\n";
    for (const std::optional<ListCut>& cut : {cuts.newest, cuts.previous}) {
        if (cut) {
            text += CutLine(*cut);
        }
    }
    return ReplaceWholeFile(path, text, true);
}
