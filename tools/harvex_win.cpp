// harvex.exe: a command-line peer of the coordinator. It connects as an instance would,
// runs the command of its arguments, or the script that HARVEX_SCRIPT names, or the one on
// standard input, and says goodbye when it ends.
//
// Texts reach the coordinator as a script line's bytes do: the arguments are taken from the
// wide command line (the system's own form of it, which holds any script) and turned into
// UTF-8, the form a script file written on Linux or saved as UTF-8 holds. Output lines end
// in LF alone, so that a Linux shell compares them as they read.
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "protocol/coordinator_client.h"
#include "protocol/coordinator_transport_win.h"
#include "tools/peer_command.h"
#include "tools/peer_session.h"
#include "util/win32.h"
// After the system header it needs.
#include <shellapi.h>

namespace {

std::string Utf8Of(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) {
        return {};
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
    bytes.resize(static_cast<std::size_t>(size - 1));  // without the terminating zero
    return bytes;
}

// The program's arguments after its name, as UTF-8.
std::vector<std::string> ProgramArguments() {
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; words != nullptr && i < count; ++i) {
        args.push_back(Utf8Of(words[i]));
    }
    LocalFree(words);
    return args;
}

// The environment variable as UTF-8; empty when it is not set.
std::string EnvironmentText(const char* name) {
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0) {
        return {};
    }
    std::wstring value(size, L'\0');
    const DWORD got = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    value.resize(got < size ? got : 0);
    return Utf8Of(value.c_str());
}

}  // namespace

int main() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const ProgramArgs args = ParseProgramArgs(ProgramArguments());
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
    const std::string script = EnvironmentText(ScriptVariable);
    RunOutcome outcome;
    if (!args.command.empty()) {
        outcome = session.RunWords(args.command);
    } else if (!script.empty()) {
        outcome = session.RunWords({"script", script});
    } else {
        outcome = session.RunScript(std::cin, "standard input");
    }
    session.ReportLosses();
    std::cout.flush();
    return ExitStatusOf(outcome);
}
