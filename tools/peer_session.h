// PeerSession: carries out the command-line peer's commands on one client and the check
// front, with the peer's own string table and local lists for the times no coordinator
// is connected. Test answers go to the output stream, errors to the error stream. The
// first item or log line that finds no coordinator connected adds one note to the error
// stream, so that a local answer is not taken for the coordinator's; the output stays as
// it is, for scripts that read it. At the end, what the client could not deliver goes to the
// error stream too.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string_view>

#include "dupes/string_manager.h"
#include "protocol/coordinator_client.h"
#include "tools/peer_command.h"

enum class RunOutcome { Ok, UsageError, Failed };

// The exit status of the program for the outcome: 0, 2 for a usage error, 1 otherwise.
int ExitStatusOf(RunOutcome outcome);

class PeerSession {
  public:
    // Creates the process's local lists on a string table of its own.
    // REQUIRES: client outlives the session.
    PeerSession(CoordinatorClient& client, std::ostream& out, std::ostream& err);

    // Carries out one command.
    RunOutcome Run(const PeerCommand& command);
    // Reads and runs the words of one command (the program's arguments).
    RunOutcome RunWords(const std::vector<std::string>& words);
    // Runs every line of the script, stopping at the first bad line, which it reports with
    // sourceName, its line number and the usage. A script cannot start another script.
    RunOutcome RunScript(std::istream& script, std::string_view sourceName);
    // Says on the error stream what the client lost (records it could not write, Tests
    // that got no answer); nothing when it lost nothing.
    void ReportLosses();

  private:
    RunOutcome RunItem(const PeerCommand& command);
    void NoteIfNoCoordinator();
    RunOutcome RunScriptFile(const std::string& path);
    InternedStr Intern(const std::string& text) { return strings->Intern(text.c_str())->text; }

    CoordinatorClient& client;
    std::ostream& out;
    std::ostream& err;
    std::unique_ptr<TStringManager> strings;
    bool inScript = false;
    bool wantsCoordinator = true;  // false after a goodbye, until connect or server
    bool notedNoCoordinator = false;
};
