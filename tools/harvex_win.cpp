// harvex.exe: a command-line peer of the coordinator. It connects as an instance would,
// runs the command of its arguments or a script from standard input, and says goodbye
// when it ends.
#include <iostream>
#include <string>
#include <vector>

#include "protocol/coordinator_client.h"
#include "protocol/coordinator_transport_win.h"
#include "tools/peer_command.h"
#include "tools/peer_session.h"
#include "window/win32.h"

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
    const RunOutcome outcome = args.command.empty() ? session.RunScript(std::cin, "standard input")
                                                    : session.RunWords(args.command);
    return ExitStatusOf(outcome);
}
