// harvex.exe as a program: its exit codes, its note when no coordinator runs, and the
// script it runs when it is started without a command line (as the coordinator's "Launch
// new Harvex" starts it).
#include <gtest/gtest.h>

#include <string>

#include "tests/support/child_process_win.h"
#include "tests/support/temp_dir.h"
#include "tools/peer_command.h"

namespace {

// On standard error, before the first answer: the run has no coordinator to ask.
const std::string NoCoordinatorNote =
    "harvex: no coordinator found: answers come from this peer's own lists, and log lines go "
    "nowhere\n";

struct PeerRun {
    uint32_t code;
    std::string output;
};

PeerRun Harvex(const std::string& args) {
    auto peer = ChildProcess::Start(ProgramPath("harvex.exe"), args, "", true);
    if (peer == nullptr) {
        ADD_FAILURE() << "harvex.exe did not start";
        return {99, ""};
    }
    const auto code = peer->Wait(30000);
    EXPECT_TRUE(code) << "harvex.exe did not end";
    return {code.value_or(99), peer->Output()};
}

TEST(HarvexExe, ExitCodesTellGoodRunsFromUsageErrors) {
    const PeerRun help = Harvex("--help");
    EXPECT_EQ(help.code, 0u);
    EXPECT_EQ(help.output.rfind("usage: harvex", 0), 0u) << help.output;
    const PeerRun bad = Harvex("test subjekt x");
    EXPECT_EQ(bad.code, 2u);
    EXPECT_NE(bad.output.find("harvex: unknown kind 'subjekt' for test"), std::string::npos)
        << bad.output;
    EXPECT_EQ(Harvex("--server").code, 2u);
    TempDir dir;
    const PeerRun badLine =
        Harvex("script \"" + dir.Write("bad.script", "status\nstatus now\n") + "\"");
    EXPECT_EQ(badLine.code, 2u);
    EXPECT_NE(badLine.output.find("bad.script:2: status takes nothing more\nusage: harvex"),
              std::string::npos)
        << badLine.output;
    EXPECT_EQ(Harvex("script Z:\\nonexistent\\x.script").code, 1u);
    const PeerRun good = Harvex("--server solo test subject \"a b.zip\"");
    EXPECT_EQ(good.code, 0u);
    EXPECT_EQ(good.output, NoCoordinatorNote + "not duplicate\n");
}

TEST(HarvexExe, WithoutACommandItRunsTheScriptTheEnvironmentNames) {
    TempDir dir;
    const std::string script = dir.Write("launched.script",
                                         "status\n"
                                         "add subject launched.nfo\n"
                                         "test subject launched.nfo\n");
    SetEnvironmentVariableA(ScriptVariable, script.c_str());
    const PeerRun launched = Harvex("");
    SetEnvironmentVariableA(ScriptVariable, nullptr);
    EXPECT_EQ(launched.code, 0u);
    EXPECT_EQ(launched.output, "not connected\n" + NoCoordinatorNote + "duplicate\n");
    EXPECT_EQ(Harvex("").output, "");  // no variable: the (empty) standard input
}

}  // namespace
