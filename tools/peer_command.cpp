/*
 * Turns words into a checked command, or into a message that says why they are not one. Script
 * lines are first cut into words by SplitScriptLine, while program arguments arrive as words and
 * lose their leading options in ParseProgramArgs. Both then suit ParsePeerCommand, which finds the
 * verb and checks what follows it, leaving the verbs about an item to ParseItemCommand. Nothing is
 * carried out or printed here: errors travel back as text, and an empty error means success.
 */
#include "tools/peer_command.h"

#include <charconv>

namespace {

struct VerbName {
    std::string_view name;
    PeerVerb verb;
};

constexpr VerbName Verbs[] = {
    {"server", PeerVerb::Server}, {"connect", PeerVerb::Connect}, {"goodbye", PeerVerb::Goodbye},
    {"status", PeerVerb::Status}, {"test", PeerVerb::Test},       {"add", PeerVerb::Add},
    {"advise", PeerVerb::Advise}, {"log", PeerVerb::Log},         {"sleep", PeerVerb::Sleep},
    {"script", PeerVerb::Script},
};

// Reads decimal, or hexadecimal after 0x: "0x1F" gives 31. The whole text must be used up, so
// "12a" fails, and so does a number too large for Int. A minus sign is taken only when Int is
// signed.
template <typename Int>
bool ParseNumber(std::string_view text, Int& out) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty()) {
        return false;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

ParsedCommand Fail(std::string error) {
    ParsedCommand parsed;
    parsed.error = std::move(error);
    return parsed;
}

// The ITEM options and --renew after the item's text, from words[first] on.
std::string ParseItemOptions(const std::vector<std::string>& words, std::size_t first,
                             PeerCommand& command) {
    for (std::size_t i = first; i < words.size(); ++i) {
        const std::string& option = words[i];
        if (option == "--renew" && command.verb == PeerVerb::Test) {
            command.renew = true;
            continue;
        }
        // Only a file takes --subject, because for the other kinds the command's text is itself
        // the subject.
        const bool takesValue = option == "--from" || option == "--lines" || option == "--key" ||
                                (option == "--subject" && command.target == PeerTarget::File);
        if (!takesValue) {
            return "unknown option '" + option + "'";
        }
        if (i + 1 == words.size()) {
            return "option " + option + " needs a value";
        }
        // The next word is the value whatever it looks like: "--from --lines" sets from to
        // "--lines".
        const std::string& value = words[++i];
        if (option == "--from") {
            command.from = value;
        } else if (option == "--subject") {
            // Only --lines and --key are left at this point. Each is read into its own field, and
            // the condition is true when the number is bad.
            command.subject = value;
        } else if (option == "--lines" ? !ParseNumber(value, command.lines)
                                       : !ParseNumber(value, command.adviseKey)) {
            return "option " + option + " needs a number, not '" + value + "'";
        }
    }
    return {};
}

// The command comes in with its verb already set, since the verb decides which kinds and options
// are allowed.
ParsedCommand ParseItemCommand(const std::vector<std::string>& words, PeerCommand command) {
    if (words.size() < 3) {
        return Fail(words[0] + " needs a kind (subject or file) and a text");
    }
    const std::string& kind = words[1];
    if (kind == "subject") {
        command.target = PeerTarget::Subject;
    } else if (kind == "file") {
        command.target = PeerTarget::File;
    } else if (kind == "file-in-subject" && command.verb == PeerVerb::Test) {
        // For add and advise this kind falls through to the error below.
        command.target = PeerTarget::FileInSubject;
    } else {
        return Fail("unknown kind '" + kind + "' for " + words[0]);
    }
    command.text = words[2];
    std::string error = ParseItemOptions(words, 3, command);
    if (!error.empty()) {
        return Fail(std::move(error));
    }
    return ParsedCommand{std::move(command), {}};
}

}  // namespace

ParsedCommand ParsePeerCommand(const std::vector<std::string>& words) {
    PeerCommand command;
    bool known = false;
    for (const VerbName& v : Verbs) {
        if (words[0] == v.name) {
            command.verb = v.verb;
            known = true;
        }
    }
    if (!known) {
        return Fail("unknown command '" + words[0] + "'");
    }
    switch (command.verb) {
        case PeerVerb::Test:
        case PeerVerb::Add:
        case PeerVerb::Advise:
            return ParseItemCommand(words, std::move(command));
        case PeerVerb::Connect:
        case PeerVerb::Goodbye:
        case PeerVerb::Status:
            if (words.size() != 1) {
                return Fail(words[0] + " takes nothing more");
            }
            return ParsedCommand{std::move(command), {}};
        case PeerVerb::Server:
        case PeerVerb::Log:
        case PeerVerb::Script:
        case PeerVerb::Sleep:
            // These four share the rule after the switch: one word, no more and no less.
            break;
    }
    if (words.size() != 2) {
        return Fail(words[0] + " takes exactly one word (quote it if it has blanks)");
    }
    command.text = words[1];
    // The target is unsigned, so "-1" is refused as well as "soon".
    if (command.verb == PeerVerb::Sleep && !ParseNumber(command.text, command.milliseconds)) {
        return Fail("sleep needs a number of milliseconds, not '" + command.text + "'");
    }
    return ParsedCommand{std::move(command), {}};
}

// The line add subject "a b" gives three words, the last one holding the blank. An empty pair of
// quotes gives an empty word, and a line of blanks gives no words at all.
std::optional<std::vector<std::string>> SplitScriptLine(std::string_view line,
                                                        std::string& errorOut) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        std::string word;
        // A quote counts only at the start of a word; in ab"c it is an ordinary character.
        if (c != '"') {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != '\n') {
                word += line[i++];
            }
            words.push_back(std::move(word));
            continue;
        }
        ++i;  // the opening quote
        bool closed = false;
        while (i < line.size()) {
            const char q = line[i++];
            if (q == '"') {
                closed = true;
                break;
            }
            // A backslash before any other character stays, so "C:\dir" keeps its single one.
            // Before the closing quote it must be doubled, or the quote becomes part of the word
            // and the line counts as unclosed.
            if (q == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
                word += line[i++];
            } else {
                word += q;
            }
        }
        if (!closed) {
            errorOut = "unclosed double quote";
            return std::nullopt;
        }
        words.push_back(std::move(word));
    }
    return words;
}

// Options are read up to the first word that does not begin with "--". A later one, such as
// --renew after test subject X, is left for the command's own parser.
ProgramArgs ParseProgramArgs(const std::vector<std::string>& args) {
    ProgramArgs parsed;
    std::size_t i = 0;
    while (i < args.size() && args[i].rfind("--", 0) == 0) {
        if (args[i] == "--help") {
            parsed.help = true;
            ++i;
        } else if (args[i] == "--server") {
            if (i + 1 == args.size()) {
                parsed.error = "option --server needs a value";
                return parsed;
            }
            parsed.serverName = args[i + 1];
            i += 2;
        } else {
            parsed.error = "unknown option '" + args[i] + "'";
            return parsed;
        }
    }
    // With no words left the command is empty, which the caller takes as the sign to run a script.
    parsed.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return parsed;
}
