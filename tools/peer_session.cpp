/*
 * Carries out the peer's commands, given as words or as script lines, with answers going to one
 * stream and messages to another. Both forms are parsed first and then meet in Run, which handles
 * the connection verbs itself and hands Test, Add and Advise to RunItem. The session's string
 * table and duplicate lists are set up by the constructor, before any item is handled. Two flags
 * shared by the commands decide whether a missing coordinator is reported.
 */
#include "tools/peer_session.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "dupes/check_front.h"
#include "dupes/dupe_list.h"

int ExitStatusOf(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::Ok:
            return 0;
        case RunOutcome::UsageError:
            return 2;
        case RunOutcome::Failed:
            return 1;
    }
    // Reached only by a value outside the enumerators, which counts as a failure.
    return 1;
}

PeerSession::PeerSession(CoordinatorClient& clientIn, std::ostream& outIn, std::ostream& errIn)
    : client(clientIn),
      out(outIn),
      err(errIn),
      strings(std::make_unique<TStringManager>(sizeof(StringNode), 10)) {
    // The lists are given the table by reference, so it has to be made first.
    CreateDupeLists(*strings);
}

RunOutcome PeerSession::Run(const PeerCommand& command) {
    switch (command.verb) {
        case PeerVerb::Server:
            // Asking for a coordinator makes its absence worth a note; Goodbye clears this, so
            // that a chosen disconnection is not reported.
            wantsCoordinator = true;
            client.SetServerName(command.text);
            return RunOutcome::Ok;
        case PeerVerb::Connect:
            wantsCoordinator = true;
            client.Connect();
            // Ok is returned whether or not a connection came about, so a script goes on; Status
            // or the later note shows the result.
            return RunOutcome::Ok;
        case PeerVerb::Goodbye:
            wantsCoordinator = false;
            client.Disconnect();
            return RunOutcome::Ok;
        case PeerVerb::Status:
            out << (client.IsConnected() ? "connected" : "not connected") << '\n';
            return RunOutcome::Ok;
        case PeerVerb::Log:
            NoteIfNoCoordinator();
            client.SendLogLine(command.text);
            return RunOutcome::Ok;
        case PeerVerb::Sleep:
            out.flush();  // what came before is seen while the peer sleeps
            std::this_thread::sleep_for(std::chrono::milliseconds(command.milliseconds));
            return RunOutcome::Ok;
        case PeerVerb::Script:
            return RunScriptFile(command.text);
        case PeerVerb::Test:
        case PeerVerb::Add:
        case PeerVerb::Advise:
            return RunItem(command);
    }
    return RunOutcome::Failed;
}

void PeerSession::NoteIfNoCoordinator() {
    // The note is written at most once in a session, as nothing here clears the flag, even after a
    // new Connect.
    if (notedNoCoordinator || !wantsCoordinator || client.IsConnected()) {
        return;
    }
    notedNoCoordinator = true;
    err << "harvex: " << client.NotConnectedReason()
        << ": answers come from this peer's own lists, and log lines go nowhere" << std::endl;
}

RunOutcome PeerSession::RunItem(const PeerCommand& command) {
    NoteIfNoCoordinator();
    ItemInfo info;
    // True for File alone: with FileInSubject, as with Subject, the command's text is the subject.
    const bool isFile = command.target == PeerTarget::File;
    info.subject = Intern(isFile ? command.subject.value_or("") : command.text);
    // A missing poster becomes NaString, whereas a file's missing subject becomes an empty text.
    info.from = command.from ? Intern(*command.from) : NaString;
    info.lines = command.lines;
    info.adviseKey = command.adviseKey;

    bool duplicate = false;
    switch (command.verb) {
        case PeerVerb::Test:
            if (command.target == PeerTarget::FileInSubject) {
                duplicate = TestFileInSubject(info, command.renew);
            } else {
                duplicate = isFile ? TestFile(command.text, info, command.renew)
                                   : TestSubject(info, command.renew);
            }
            NoteIfNoCoordinator();  // the coordinator may have been lost in this Test
            // Not flushed line by line: a script's answers are many, and standard output is
            // flushed whenever standard input is read.
            out << (duplicate ? "duplicate" : "not duplicate") << '\n';
            break;
        case PeerVerb::Add:
            isFile ? AddFile(command.text, info) : AddSubject(info);
            break;
        // Run sends only Test, Add and Advise here, so this is Advise.
        default:
            isFile ? AdviseFile(command.text, info) : AdviseSubject(info);
            break;
    }
    // The item's handles end here: the local table keeps only what its lists hold.
    strings->SweepIfGrown();
    return RunOutcome::Ok;
}

// Reads the client's counts as they stand, so call it after the last command; later losses would
// go untold.
void PeerSession::ReportLosses() {
    const ClientLosses& lost = client.Losses();
    if (!lost.Any()) {
        return;
    }
    err << "harvex: lost on the way to the coordinator: " << lost.requests
        << " request(s) not written, " << lost.answers << " Test answer(s) not received, "
        << lost.hellos << " hello(s) and " << lost.logLines << " log line(s) not written"
        << std::endl;
}

// The words must not be empty, as ParsePeerCommand requires. The program also starts a named
// script through here, as the words "script" and its path.
RunOutcome PeerSession::RunWords(const std::vector<std::string>& words) {
    const ParsedCommand parsed = ParsePeerCommand(words);
    if (!parsed.error.empty()) {
        err << "harvex: " << parsed.error << "\n" << HarvexUsage;
        return RunOutcome::UsageError;
    }
    return Run(parsed.command);
}

RunOutcome PeerSession::RunScript(std::istream& script, std::string_view sourceName) {
    std::string line;
    int number = 0;
    while (std::getline(script, line)) {
        // Skipped lines count too, so that the number in a message matches the script's own line.
        ++number;
        std::string error;
        const auto words = SplitScriptLine(line, error);
        if (words && (words->empty() || (*words)[0].rfind('#', 0) == 0)) {
            continue;
        }
        ParsedCommand parsed;
        // Without words, error already holds the reason for the bad quoting, and there is nothing
        // to parse.
        if (words) {
            parsed = ParsePeerCommand(*words);
            error = parsed.error;
            // Refused because a script that names itself would otherwise start itself again
            // without end.
            if (error.empty() && parsed.command.verb == PeerVerb::Script) {
                error = "a script cannot run another script";
            }
        }
        if (!error.empty()) {
            err << "harvex: " << sourceName << ":" << number << ": " << error << "\n"
                << HarvexUsage << std::flush;
            // The commands of earlier lines have already run and are not undone.
            return RunOutcome::UsageError;
        }
        const RunOutcome outcome = Run(parsed.command);
        if (outcome != RunOutcome::Ok) {
            return outcome;
        }
    }
    return RunOutcome::Ok;
}

RunOutcome PeerSession::RunScriptFile(const std::string& path) {
    if (path == "-") {
        return RunScript(std::cin, "standard input");
    }
    // The path is UTF-8, as every text of a command is; the system opens it as such.
    std::ifstream file(std::filesystem::path(std::u8string(path.begin(), path.end())));
    // An unreadable script is a failure (exit status 1), not a usage error (2), so the usage text
    // is not printed.
    if (!file) {
        err << "harvex: cannot read the script " << path << std::endl;
        return RunOutcome::Failed;
    }
    return RunScript(file, path);
}
