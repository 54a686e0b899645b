// The settings loader on any profile file: every key it asks for gets the next line of
// the input (an empty line: the key is missing). Whatever it loaded, saving it and loading
// the saved file again gives the same settings, so the second save writes what the first
// wrote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "settings/settings_io.h"

namespace {

constexpr const char* Phrase = "distant copper lanterns glowing";

class InputProfile : public ProfileStore {
  public:
    explicit InputProfile(std::string_view input) : rest(input) {}

    int32_t ReadInt(const char* section, const char* key, int32_t def) override {
        std::string value = ReadText(section, key, "", 256);
        return value.empty() ? def : static_cast<int32_t>(std::strtol(value.c_str(), nullptr, 10));
    }
    std::string ReadText(const char*, const char*, const char* def, std::size_t size) override {
        const std::size_t end = rest.find('\n');
        std::string value(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        value = value.substr(0, value.find('\0'));  // the platform's texts are terminated
        return (value.empty() ? std::string(def) : value).substr(0, size - 1);
    }
    bool WriteText(const char*, const char*, const char*) override { return true; }

  private:
    std::string_view rest;
};

// What a save wrote, key by key: a map in place of a file keeps the runs fast.
class SavedProfile : public ProfileStore {
  public:
    int32_t ReadInt(const char* section, const char* key, int32_t def) override {
        const std::string* value = Find(section, key);
        return value == nullptr ? def
                                : static_cast<int32_t>(std::strtol(value->c_str(), nullptr, 10));
    }
    std::string ReadText(const char* section, const char* key, const char* def,
                         std::size_t size) override {
        const std::string* value = Find(section, key);
        return (value == nullptr ? std::string(def) : *value).substr(0, size - 1);
    }
    bool WriteText(const char* section, const char* key, const char* value) override {
        keys[{section, key}] = value;
        return true;
    }

    std::map<std::pair<std::string, std::string>, std::string> keys;

  private:
    const std::string* Find(const char* section, const char* key) const {
        auto it = keys.find({section, key});
        return it == keys.end() ? nullptr : &it->second;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const int32_t screenWidth = size > 0 && (data[0] & 1) != 0 ? 799 : 1024;
    InputProfile file(input);
    LoadSettingsFrom(file, screenWidth, Phrase);

    SavedProfile first;
    if (!SaveSettingsTo(first, Phrase)) {
        std::abort();
    }
    LoadSettingsFrom(first, screenWidth, Phrase);
    SavedProfile second;
    if (!SaveSettingsTo(second, Phrase) || first.keys != second.keys) {
        std::abort();
    }
    return 0;
}
