// A profile file held in memory for the settings tests: sections and keys in the order
// they were added, as the platform keeps them, and a record of every write.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "settings/profile_store.h"

class MemoryProfile : public ProfileStore {
  public:
    struct Section {
        std::string name;
        std::vector<std::pair<std::string, std::string>> keys;
    };

    int32_t ReadInt(const char* section, const char* key, int32_t def) override;
    std::string ReadText(const char* section, const char* key, const char* def,
                         std::size_t size) override;
    bool WriteText(const char* section, const char* key, const char* value) override;

    // The stored value, or null when the key is missing.
    const std::string* Find(const std::string& section, const std::string& key) const;

    std::vector<Section> sections;
    std::vector<std::string> writes;  // "section.key" of every write, in order
    bool failWrites = false;
};
