// harvex.exe's script line splitter and command parser on any line: the words of a line,
// each put back in double quotes with its escapes, split into the same words again; and
// the parsers take any words, giving a command or a reason.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tools/peer_command.h"

namespace {

std::string Quoted(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) {
        line += " \"";
        for (char c : word) {
            if (c == '"' || c == '\\') {
                line += '\\';
            }
            line += c;
        }
        line += '"';
    }
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto words = SplitScriptLine(line, error);
    if (!words) {
        if (error.empty()) {
            std::abort();
        }
        return 0;
    }
    std::string againError;
    const auto again = SplitScriptLine(Quoted(*words), againError);
    if (!again || *again != *words) {
        std::abort();
    }
    if (!words->empty()) {
        const ParsedCommand parsed = ParsePeerCommand(*words);
        if (parsed.error.empty() && parsed.command.text.size() > size) {
            std::abort();
        }
    }
    const ProgramArgs args = ParseProgramArgs(*words);
    if (args.error.empty() && !args.help && args.command.size() > words->size()) {
        std::abort();
    }
    return 0;
}
