// harvex.exe: a command-line peer of the coordinator. It connects as an instance would,
// runs the command of its arguments, or the script that HARVEX_SCRIPT names, or the one on
// standard input, and says goodbye when it ends.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "protocol/coordinator_client.h"
#include "protocol/coordinator_transport_win.h"
#include "tools/peer_command.h"
#include "tools/peer_session.h"
#include "util/win32.h"

int main(int argc, char** argv) {
    const ProgramArgs args = ParseProgramArgs(std::vector<std::string>(argv + 1, argv + argc));
    if (args.help) {
        std::cout << HarvexUsage;
        return 0;
    }
    if (!args.error.empty()) {
        std::cerr << "harvex: " << args.error << "\n" << HarvexUsage;
        return ExitStatusOf(RunOutcome::UsageError);
    }
    CoordinatorClient client(MakeSystemTransport(), args.serverName);
    client.SetWindow(HelloWindowOf(GetConsoleWindow()));
    PeerSession session(client, std::cout, std::cerr);
    const char* script = std::getenv(ScriptVariable);
    RunOutcome outcome;
    if (!args.command.empty()) {
        outcome = session.RunWords(args.command);
    } else if (script != nullptr && *script != '\0') {
        outcome = session.RunWords({"script", script});
    } else {
        outcome = session.RunScript(std::cin, "standard input");
    }
    return ExitStatusOf(outcome);
}
