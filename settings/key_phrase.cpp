#include "settings/key_phrase.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Reads the first line of the file, without its line end; empty when there is none.
std::string FirstLineOf(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) {
        return {};
    }
    // A little more than a phrase, so that a longer line is seen as the wrong form.
    char line[2 * KeyPhraseLength + 2];
    if (std::fgets(line, sizeof(line), file.get()) == nullptr) {
        return {};
    }
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::string ProfileFolder() {
    for (const char* name : {"USERPROFILE", "HOME"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') {
            return value;
        }
    }
    return {};
}

}  // namespace

bool IsKeyPhrase(std::string_view phrase) {
    if (phrase.size() != KeyPhraseLength || phrase.front() == ' ' || phrase.back() == ' ') {
        return false;
    }
    int blanks = 0;
    for (std::size_t i = 0; i < phrase.size(); ++i) {
        char c = phrase[i];
        if (c == ' ') {
            if (phrase[i - 1] == ' ') {
                return false;
            }
            ++blanks;
        } else if (c < '!' || c > '~') {
            return false;
        }
    }
    return blanks == 3;
}

std::string FindKeyPhrase() {
    const char* variable = std::getenv(KeyPhraseVariable);
    if (variable != nullptr) {
        return variable;
    }
    std::string folder = ProfileFolder();
    if (folder.empty()) {
        return {};
    }
    // A forward slash separates on both platforms.
    return FirstLineOf(folder + "/" + KeyPhraseFileName);
}
