#include "dupes/list_file.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "dupes/line_reader.h"
#include "util/file_replace.h"
#include "util/home_dir.h"

namespace {

constexpr std::string_view Separator = " ## ";
constexpr std::size_t MaxText = 255;

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view SkipSpace(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && IsSpace(s[i])) {
        ++i;
    }
    return s.substr(i);
}

std::string_view TrimEnd(std::string_view s) {
    while (!s.empty() && IsSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Decimal digits wrapping on 32 bits, as the files have always been read.
int32_t TakeDigits(std::string_view& s) {
    uint32_t value = 0;
    std::size_t i = 0;
    while (i < s.size() && IsDigit(s[i])) {
        value = value * 10u + static_cast<uint32_t>(s[i] - '0');
        ++i;
    }
    s.remove_prefix(i);
    return static_cast<int32_t>(value);
}

int32_t ParseLineCount(std::string_view s) {
    s = SkipSpace(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    uint32_t value = static_cast<uint32_t>(TakeDigits(s));
    return static_cast<int32_t>(negative ? 0u - value : value);
}

InternedStr InternCut(TStringManager& strings, std::string_view text, std::string& scratch) {
    scratch.assign(text.substr(0, MaxText));
    return strings.Intern(scratch.c_str())->text;
}

void LoadLine(TDupeStringManager& list, std::string_view line, std::string& scratch) {
    std::string_view rest = SkipSpace(TrimEnd(line));
    int32_t stamp = TakeDigits(rest);
    rest = SkipSpace(rest);
    if (stamp <= 0 || rest.empty()) {
        return;
    }
    TStringManager& strings = list.strings();
    InternedStr from = NaString;
    int32_t lines = -1;
    std::string_view key = rest;
    std::size_t first = rest.find(Separator);
    if (first != std::string_view::npos) {
        std::string_view poster = rest.substr(0, first);
        key = rest.substr(first + Separator.size());
        std::size_t second = key.find(Separator);
        if (second != std::string_view::npos) {
            lines = ParseLineCount(key.substr(second + Separator.size()));
            key = key.substr(0, second);
        }
        from = InternCut(strings, poster, scratch);
    }
    InternedStr keyHandle = InternCut(strings, key, scratch);
    DupeEntry* e = list.Lookup(keyHandle, from, lines, true);
    e->stamp = stamp;
    if (stamp > list.ageCounter) {
        list.ageCounter = stamp;
    }
}

void AppendNumber(std::string& out, int32_t value) {
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void AppendText(std::string& out, const char* text) {
    out.append(std::string_view(text).substr(0, MaxText));
}

void AppendEntryLine(std::string& out, const DupeEntry& e) {
    AppendNumber(out, e.stamp);
    out += ' ';
    if (e.from == NaString && e.lines == -1) {
        AppendText(out, e.text);
    } else {
        AppendText(out, e.from);
        out += Separator;
        AppendText(out, e.text);
        out += Separator;
        AppendNumber(out, e.lines);
    }
    out += "\r\n";
}

}  // namespace

std::string ListPath(const std::string& name) {
    return HomeDir + "\\" + name;
}

void LoadList(TDupeStringManager& list, const std::string& path) {
    list.ageCounter = 0;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return;
    }
    LineReader reader(file, MaxListLine);
    std::string line;
    std::string scratch;
    while (reader.Next(line)) {
        LoadLine(list, line, scratch);
    }
    std::fclose(file);
}

bool SaveList(TDupeStringManager& list, const std::string& path) {
    const std::string tempPath = path + ".tmp";
    std::FILE* file = std::fopen(tempPath.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool ok = true;
    std::string chunk;
    chunk.reserve(64 * 1024);
    for (DupeEntry* e = list.FirstEntry(); e != nullptr; e = TDupeStringManager::NextEntry(e)) {
        AppendEntryLine(chunk, *e);
        if (chunk.size() >= 60 * 1024) {
            ok = ok && std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
            chunk.clear();
        }
    }
    ok = ok && std::fwrite(chunk.data(), 1, chunk.size(), file) == chunk.size();
    ok = std::fflush(file) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (ok && MoveOverFile(tempPath, path)) {
        return true;
    }
    DeleteFileAt(tempPath);
    return false;
}
