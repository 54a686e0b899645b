// The commands of the command-line peer (harvex.exe) and how they are read: from the
// program's arguments or from one line of a script. Reading only checks the words and
// builds the command; PeerSession carries it out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The environment variable that names the script to run when no command is given, so that
// a program that starts harvex.exe without a command line can still tell it what to do.
inline constexpr const char* ScriptVariable = "HARVEX_SCRIPT";

inline constexpr const char* HarvexUsage =
    "usage: harvex [--help] [--server NAME] [COMMAND]\n"
    "commands:\n"
    "  server NAME                  announce a new server name\n"
    "  connect                      connect again (after the coordinator was restarted)\n"
    "  goodbye                      say goodbye and disconnect\n"
    "  status                       print \"connected\" or \"not connected\"\n"
    "  test subject SUBJECT [ITEM] [--renew]\n"
    "  test file NAME [ITEM] [--renew]\n"
    "  test file-in-subject SUBJECT [ITEM] [--renew]\n"
    "                               print \"duplicate\" or \"not duplicate\"\n"
    "  add subject SUBJECT [ITEM] | add file NAME [ITEM]\n"
    "  advise subject SUBJECT [ITEM] | advise file NAME [ITEM]\n"
    "  log TEXT                     forward one log line\n"
    "  sleep MILLISECONDS           wait\n"
    "  script FILE                  run one command a line from FILE ('-': standard input)\n"
    "ITEM options: --from POSTER --lines COUNT --key NUMBER --subject SUBJECT (file only)\n"
    "Without a command the script named by the environment variable HARVEX_SCRIPT runs,\n"
    "or else the one on standard input. In a script, words with spaces go in double\n"
    "quotes (\\\" and \\\\ inside them), and lines starting with # are skipped.\n";

enum class PeerVerb { Server, Connect, Goodbye, Status, Test, Add, Advise, Log, Sleep, Script };
enum class PeerTarget { Subject, File, FileInSubject };

struct PeerCommand {
    PeerVerb verb = PeerVerb::Status;
    PeerTarget target = PeerTarget::Subject;
    std::string text;  // server name, subject, file name, log line or script path
    std::optional<std::string> from;
    std::optional<std::string> subject;  // the subject of a file item
    int32_t lines = -1;
    uint32_t adviseKey = 0;
    bool renew = false;
    uint32_t milliseconds = 0;
};

// A command, or why the words are not one.
struct ParsedCommand {
    PeerCommand command;
    std::string error;  // empty when the command is good
};

// Reads one command from its words (the verb first). REQUIRES: words is not empty.
ParsedCommand ParsePeerCommand(const std::vector<std::string>& words);

// The words of a script line: split at blanks, a double-quoted word may hold blanks and
// the escapes \" and \\. Returns none (and a reason in errorOut) for an unclosed quote.
std::optional<std::vector<std::string>> SplitScriptLine(std::string_view line,
                                                        std::string& errorOut);

// The program's own options in front of the command.
struct ProgramArgs {
    std::optional<std::string> serverName;
    std::vector<std::string> command;  // empty: read the script from standard input
    bool help = false;                 // --help: print the usage and do nothing else
    std::string error;                 // empty when the options are good
};

// Reads the program's arguments, without the program name.
ProgramArgs ParseProgramArgs(const std::vector<std::string>& args);
