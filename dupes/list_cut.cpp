#include "dupes/list_cut.h"

#include <cinttypes>
#include <cstdio>
#include <random>
#include <string_view>

#include "util/durable_file.h"

namespace {

constexpr std::string_view Heading = "harvex list cut";
constexpr std::string_view HomePrefix = "home ";
constexpr std::size_t HomeDigits = 16;

bool IsHomeWord(std::string_view word) {
    if (word.size() != HomeDigits) {
        return false;
    }
    for (char c : word) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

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

std::string NewHomeWord() {
    std::random_device device;
    const uint64_t value = (uint64_t{device()} << 32) ^ device();
    char word[HomeDigits + 1];
    std::snprintf(word, sizeof word, "%016llx", static_cast<unsigned long long>(value));
    return word;
}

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
    std::string lines[4];
    int count = 0;
    while (!rest.empty() && count < 4) {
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
    int first = 1;
    if (lines[1].compare(0, HomePrefix.size(), HomePrefix) == 0) {
        const std::string_view word = std::string_view(lines[1]).substr(HomePrefix.size());
        if (!IsHomeWord(word)) {
            return cuts;
        }
        cuts.home = std::string(word);
        first = 2;
    }
    ListCut cut;
    if (first < count && ParseCut(lines[first], cut)) {
        cuts.newest = cut;
        if (first + 1 < count && ParseCut(lines[first + 1], cut)) {
            cuts.previous = cut;
        }
    }
    return cuts;
}

std::optional<FileError> WriteListCuts(const std::string& path, const ListCuts& cuts) {
    std::string text(Heading);
    text += "\r\n";
    if (!cuts.home.empty()) {
        text += std::string(HomePrefix) + cuts.home + "\r\n";
    }
    for (const std::optional<ListCut>& cut : {cuts.newest, cuts.previous}) {
        if (cut) {
            text += CutLine(*cut);
        }
    }
    return ReplaceWholeFile(path, text, true);
}
