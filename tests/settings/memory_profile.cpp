/*
 * Keeps settings in nested vectors and searches them in order, so a test can inspect what was
 * stored. Both reads go through Find, whose pointer leads into the vectors and may dangle after a
 * later write.
 */
#include "tests/settings/memory_profile.h"

#include <cstdlib>

const std::string* MemoryProfile::Find(const std::string& section, const std::string& key) const {
    for (const Section& s : sections) {
        if (s.name == section) {
            for (const auto& [k, v] : s.keys) {
                if (k == key) {
                    return &v;
                }
            }
        }
    }
    return nullptr;
}

int32_t MemoryProfile::ReadInt(const char* section, const char* key, int32_t def) {
    const std::string* value = Find(section, key);
    // The default serves only a missing key: stored text without leading digits reads as 0.
    return value == nullptr ? def : static_cast<int32_t>(std::strtol(value->c_str(), nullptr, 10));
}

std::string MemoryProfile::ReadText(const char* section, const char* key, const char* def,
                                    std::size_t size) {
    const std::string* value = Find(section, key);
    std::string text = value == nullptr ? def : *value;
    // The size includes room for a terminating zero, so 32 gives at most 31 characters.
    return text.substr(0, size - 1);
}

bool MemoryProfile::WriteText(const char* section, const char* key, const char* value) {
    // Recorded before the failure check, so refused writes are listed too.
    writes.push_back(std::string(section) + "." + key);
    if (failWrites) {
        return false;
    }
    for (Section& s : sections) {
        if (s.name == section) {
            for (auto& [k, v] : s.keys) {
                if (k == key) {
                    v = value;
                    return true;
                }
            }
            s.keys.emplace_back(key, value);
            return true;
        }
    }
    sections.push_back({section, {{key, value}}});
    return true;
}
