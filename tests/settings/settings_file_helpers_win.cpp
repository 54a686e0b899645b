/*
 * Gives the Windows tests a settings file with known contents and checks on its text that do not
 * go through the loader under test. The bytes are read raw, so a test sees what is on disk.
 * WholeFileProblems and ValueIn each parse the given text afresh with ParseIni into a map keyed
 * "section.key", the form SavedKeyNames uses. Nothing is kept between calls but the file itself
 * and the process environment.
 */
#include "tests/settings/settings_file_helpers_win.h"

#include <cstdlib>
#include <map>
#include <sstream>

#include "settings/profile_win.h"
#include "settings/settings_file.h"
#include "tests/support/file_bytes.h"
#include "util/win32.h"

std::string SettingsPath() {
    return ProfileFilePath(SettingsFileName());
}

std::string ReadSettingsBytes() {
    return ReadFileBytes(SettingsPath());
}

void StartSettingsFile(const char* contents) {
    const std::string path = SettingsPath();
    for (const std::string& p : {path, path + ".new"}) {
        // DeleteFileA refuses a read-only file, so the attribute is cleared first. When the file
        // is absent both calls fail, and that is the wanted state anyway.
        SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(p.c_str());
    }
    if (contents != nullptr) {
        WriteFileBytes(path, contents);
    }
}

void SetEnvironment(const char* name, const char* value) {
    // The C runtime removes a variable when it is given an empty value, so null and "" have the
    // same effect here.
    _putenv_s(name, value == nullptr ? "" : value);
}

namespace {

// Lines that are neither a section nor a key are skipped: a damaged key shows as missing.
std::map<std::string, std::string> ParseIni(const std::string& text) {
    std::map<std::string, std::string> values;
    std::istringstream lines(text);
    std::string section;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[') {
            // For "[dupe]" the bracket is found at 5, so 4 characters from index 1 give "dupe".
            section = line.substr(1, line.find(']') - 1);
            continue;
        }
        std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        // The split is at the first '=', so a value may itself contain one. If a key comes twice
        // in a section, the later value replaces the earlier.
        values[section + "." + line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

bool IsDecimal(const std::string& text) {
    std::size_t start = (!text.empty() && text[0] == '-') ? 1 : 0;
    // The size test refuses an empty text and a lone "-". The number's range is not checked.
    return text.size() > start && text.find_first_not_of("0123456789", start) == std::string::npos;
}

}  // namespace

std::string WholeFileProblems(const std::string& text) {
    std::string problems;
    std::map<std::string, std::string> values = ParseIni(text);
    for (const std::string& name : SavedKeyNames()) {
        auto found = values.find(name);
        if (found == values.end()) {
            // The three names excepted below hold text, so for them being present is enough.
            problems += "missing " + name + "\n";
        } else if (name != "auth.name" && name != "fbbs.name" && name != "encryption.key" &&
                   !IsDecimal(found->second)) {
            problems += "not a number: " + name + "=" + found->second + "\n";
        }
    }
    return problems;
}

std::string ValueIn(const std::string& text, const std::string& section, const std::string& key) {
    std::map<std::string, std::string> values = ParseIni(text);
    auto found = values.find(section + "." + key);
    return found == values.end() ? "<missing>" : found->second;
}
