/*
 * Turns the state kept between runs into lines of text and back, and makes the ids that go into
 * it. FormatState writes a header, one line per value and a closing "end"; ParseState demands
 * both, so a file cut short is noticed. LoadState and SaveState put file access around these two.
 * A line and its stream are tied by the stream's name, so the names are part of the file format.
 */
#include "share/share_state.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

#include "util/char_class.h"
#include "util/durable_file.h"
#include "util/key_name.h"
#include "util/unsigned_decimal.h"

namespace {

// Any index but Advice gives "adds". A further stream needs a name of its own here, or StreamIndex
// would take its lines for those of the first.
const char* StreamName(std::size_t stream) {
    return stream == static_cast<std::size_t>(ShareStream::Advice) ? "advice" : "adds";
}

// On failure valueOut is left as it was.
bool ParseNumber(std::string_view text, uint64_t& valueOut) {
    const std::optional<uint64_t> value = ParseUnsignedDecimal(text);
    if (!value) {
        return false;
    }
    valueOut = *value;
    return true;
}

// A sequence number: what an entry may carry (a number past it is damage).
bool ParseSequence(std::string_view text, uint64_t& valueOut) {
    // The number is stored before the limit is checked, so valueOut means nothing after false.
    return ParseNumber(text, valueOut) && valueOut <= MaxShareSequence;
}

// Splits at the first dash: "5-3" gives 5 and 3. Without a dash both outputs stay as they were.
bool SplitId(std::string_view id, uint64_t& msOut, uint64_t& seqOut) {
    const std::size_t dash = id.find('-');
    return dash != std::string_view::npos && ParseNumber(id.substr(0, dash), msOut) &&
           ParseNumber(id.substr(dash + 1), seqOut);
}

// The stream index a name gives, or ShareStreamCount for none.
std::size_t StreamIndex(std::string_view name) {
    for (std::size_t s = 0; s < ShareStreamCount; ++s) {
        if (name == StreamName(s)) {
            return s;
        }
    }
    return ShareStreamCount;
}

// A word that a state line may hold: no blank, no line break, not empty.
bool PlainWord(std::string_view word) {
    // ParseState splits lines at blanks, so a word holding one would come back as two.
    return !word.empty() && word.find_first_of(" \t\r\n") == std::string_view::npos &&
           word.size() <= 128;
}

}  // namespace

void ShareState::ForgetStreams() {
    group.clear();
    epoch.clear();
    for (ShareStreamState& s : streams) {
        // Lies below the ids that a server gives out, so the next read starts at the beginning of
        // the stream. nextSequence and reserved stay, since they count what this origin has sent,
        // whatever the group.
        s.appliedId = "0-0";
        s.seen.clear();
    }
}

std::string MakeOriginId(std::string_view computerName) {
    std::string origin;
    for (char c : computerName) {
        // Counts the characters kept, not those read. With the dash and 16 digits an origin made
        // here has at most 57 characters.
        if (origin.size() >= 40) {
            break;
        }
        if (IsKeyNameChar(c)) {
            origin += c;
        }
    }
    if (origin.empty()) {
        origin = "pc";
    }
    std::random_device device;
    // The first draw fills the upper 32 bits of the seed and the second the lower ones.
    std::mt19937_64 random((static_cast<uint64_t>(device()) << 32) ^ device());
    char part[20];
    std::snprintf(part, sizeof part, "-%016llx", static_cast<unsigned long long>(random()));
    return origin + part;
}

// The tag is saved in the state, so a change to the hash or to the folding below gives an unmoved
// home another tag than the saved one.
std::string PlaceTag(std::string_view machineId, std::string_view homeDir) {
    // FNV-1a over both, with a separator that neither holds.
    uint64_t hash = 14695981039346656037ull;
    auto mix = [&hash](std::string_view text) {
        for (unsigned char c : text) {
            hash = (hash ^ c) * 1099511628211ull;
        }
    };
    mix(machineId);
    // Keeps the two parts distinct: "ab" with "c" must not hash like "a" with "bc".
    mix(std::string_view("\n", 1));
    // One folder however it is spelt: Windows takes either case and either separator.
    std::string folder;
    for (char c : homeDir) {
        folder += c == '\\' ? '/' : FoldLower(c);
    }
    // "/home/x//" and "/home/x" give the same tag; a lone "/" is kept.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    mix(folder);
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

bool ValidStreamId(std::string_view id) {
    uint64_t ms = 0;
    uint64_t seq = 0;
    return SplitId(id, ms, seq);
}

// Compares as numbers, since as text "10-0" would come before "9-0". Both ids must have passed
// ValidStreamId: the results of SplitId are not looked at here.
int CompareStreamIds(std::string_view a, std::string_view b) {
    uint64_t ams = 0, aseq = 0, bms = 0, bseq = 0;
    SplitId(a, ams, aseq);
    SplitId(b, bms, bseq);
    if (ams != bms) {
        return ams < bms ? -1 : 1;
    }
    if (aseq != bseq) {
        return aseq < bseq ? -1 : 1;
    }
    return 0;
}

std::string FormatState(const ShareState& state) {
    std::string text = "harvex-share-state 1\n";
    text += "origin " + state.origin + "\n";
    // An empty value is left out, because ParseState takes a line without its word for damage.
    if (!state.place.empty()) {
        text += "place " + state.place + "\n";
    }
    if (!state.group.empty()) {
        text += "group " + state.group + "\n";
    }
    if (!state.epoch.empty()) {
        text += "epoch " + state.epoch + "\n";
    }
    for (std::size_t s = 0; s < ShareStreamCount; ++s) {
        const ShareStreamState& st = state.streams[s];
        text += std::string("next ") + StreamName(s) + " " + std::to_string(st.nextSequence) + "\n";
        // Left out at 0, which is what a missing line reads back as.
        if (st.reserved > 0) {
            text +=
                std::string("reserved ") + StreamName(s) + " " + std::to_string(st.reserved) + "\n";
        }
        text += std::string("applied ") + StreamName(s) + " " + st.appliedId + "\n";
        for (const auto& [origin, sequence] : st.seen) {
            text += std::string("seen ") + StreamName(s) + " " + origin + " " +
                    std::to_string(sequence) + "\n";
        }
    }
    text += "end\n";
    return text;
}

bool ParseState(std::string_view text, ShareState& stateOut) {
    ShareState state;
    bool ended = false;
    bool first = true;
    while (!text.empty()) {
        const std::size_t eol = text.find('\n');
        // A cut line may still look whole: "next adds 120" torn to "next adds 12" would give a
        // wrong number, so a line without its line break is not used.
        if (eol == std::string_view::npos) {
            break;  // a torn last line
        }
        std::string line(text.substr(0, eol));
        text.remove_prefix(eol + 1);
        std::istringstream in(line);
        // Words that the line lacks stay empty, which the checks below rely on.
        std::string word, a, b, c;
        in >> word >> a >> b >> c;
        if (first) {
            // Another header ends the read before stateOut is touched.
            if (line != "harvex-share-state 1") {
                return false;
            }
            first = false;
            continue;
        }
        const std::size_t s = StreamIndex(a);
        uint64_t n = 0;
        bool ok = true;
        if (word == "origin" && ValidOrigin(a) && b.empty()) {
            state.origin = a;
        } else if (word == "place" && PlainWord(a) && b.empty()) {
            state.place = a;
        } else if (word == "group" && PlainWord(a) && b.empty()) {
            state.group = a;
        } else if (word == "epoch" && PlainWord(a) && b.empty()) {
            // Sequences start at 1, so 0 is damage here, while "reserved" may be 0.
            state.epoch = a;
        } else if (word == "next" && s < ShareStreamCount && ParseSequence(b, n) && n > 0) {
            state.streams[s].nextSequence = n;
        } else if (word == "reserved" && s < ShareStreamCount && ParseSequence(b, n)) {
            state.streams[s].reserved = n;
        } else if (word == "applied" && s < ShareStreamCount && ValidStreamId(b)) {
            state.streams[s].appliedId = b;
        } else if (word == "seen" && s < ShareStreamCount && ValidOrigin(b) &&
                   ParseSequence(c, n)) {
            // An origin past the limit is dropped without counting as damage.
            if (state.streams[s].seen.size() < MaxSeenOrigins) {
                state.streams[s].seen[b] = n;
            }
        } else if (word == "end" && a.empty()) {
            ended = true;
            break;
        } else {
            ok = false;
        }
        if (!ok) {
            // The first line that fits nothing ends the read, and the caller gets what came before
            // it.
            stateOut = state;
            return false;
        }
    }
    stateOut = state;
    // Without "end" or an origin the text counts as damaged, though stateOut holds what was read.
    return ended && !state.origin.empty();
}

std::optional<ShareState> LoadState(const std::string& path, bool& damagedOut) {
    damagedOut = false;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    std::size_t got;
    // A state file is a few kilobytes; anything past 1 MB is not one.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0 && text.size() < (1u << 20)) {
        text.append(chunk, got);
    }
    std::fclose(file);
    ShareState state;
    // Text cut at the size limit normally lacks its "end" line and so is reported as damaged.
    damagedOut = !ParseState(text, state);
    return state;
}

std::optional<FileError> SaveState(const std::string& path, const ShareState& state) {
    return SaveStateFile(path, FormatState(state));
}

std::optional<FileError> SaveStateFile(const std::string& path, const std::string& text) {
    // Not flushed to the disk: it is saved often (a kill of the process loses nothing of
    // it; a crash of the machine may).
    return ReplaceWholeFile(path, text, false);
}
