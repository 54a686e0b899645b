// The round trip of a Test under Wine, with 1, 2, 4, 8 and 16 peer processes, against two
// servers taking turns in one run: the coordinator program, and the floor (the least a
// server of the protocol does: floor_server_win.h). Each server is measured with two
// peers doing the same requests: the minimal peer (a plain write of the record, then the
// lookup message) and the project's client (CoordinatorClient). Coordinator against floor
// with the same peer is what the coordinator costs; client against minimal peer with the
// same server is what the client costs. Last, harvex.exe running a script of Tests against
// the coordinator, against the minimal peer there. Every peer checks every answer.
//
// Targets: the coordinator's throughput >= 0.95x the floor's with every count of peers,
// and with 2 peers and more its median round trip <= 1.25x and its p99 <= 1.5x, with the
// same peer on both; with up to 8 peers the client's throughput >= 0.97x the minimal
// peer's and its median <= 1.03x against the same server; harvex.exe's Tests per second
// within 10% of the minimal peer's.
//
// usage: harvex_wine_bench [TESTS_PER_PEER [ROUNDS]]   (defaults 1000 and 3; the peers and
//        the floor's window are this program, started with --peer minimal|client INDEX
//        TESTS and --floor-server)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/wine/bench_clock_win.h"
#include "bench/wine/bench_peer_win.h"
#include "bench/wine/bench_round_win.h"
#include "bench/wine/floor_server_win.h"
#include "tests/support/child_process_win.h"
#include "tests/support/coordinator_process_win.h"
#include "tests/support/temp_dir.h"
#include "util/file_system_win.h"

namespace {

constexpr int PeerCounts[] = {1, 2, 4, 8, 16};
constexpr int CountKinds = 5;
// The client's targets count up to this many peers (with more, the server is the bound).
constexpr int ClientCountedPeers = 8;
enum Server { Floor, Coordinator };
enum PeerKind { Minimal, Client };
const char* const PeerModes[] = {"minimal", "client"};

const char* Verdict(bool ok) {
    return ok ? "ok" : "MISSED";
}

std::unique_ptr<CoordinatorProcess> StartServer(Server server, const std::string& home) {
    if (server == Floor) {
        return CoordinatorProcess::StartProgram(ProgramPath("harvex_wine_bench.exe"),
                                                "--floor-server", home);
    }
    return CoordinatorProcess::Start(home);
}

// harvex.exe running a script of tests Tests against a fresh coordinator: Tests a second,
// its start-up (a script of one Test) taken off; 0 when the time is too short to tell, -1
// when an answer was wrong.
double HarvexTestsPerSecond(const TempDir& home, int tests) {
    auto runScript = [&](int count) -> double {
        std::string script;
        for (int k = 0; k < count; ++k) {
            script += "test subject \"script item " + std::to_string(k) + "\"\n";
        }
        const std::string path = home.Write("tests.script", script);
        const int64_t start = Now();
        auto peer = ChildProcess::Start(ProgramPath("harvex.exe"), "script \"" + path + "\"",
                                        home.Path(), true);
        if (peer == nullptr || peer->Wait(300000) != std::optional<uint32_t>(0)) {
            return -1;
        }
        const double micros = Microseconds(Now() - start);
        const std::string output = peer->Output();
        std::size_t answers = 0;
        for (std::size_t at = output.find("not duplicate\n"); at != std::string::npos;
             at = output.find("not duplicate\n", at + 1)) {
            ++answers;
        }
        return answers == static_cast<std::size_t>(count) ? micros : -1;
    };
    auto coord = CoordinatorProcess::Start(home.Path());
    if (coord == nullptr) {
        return -1;
    }
    const double startUp = runScript(1);
    const double all = runScript(tests);
    coord->Kill();
    if (startUp < 0 || all < 0) {
        return -1;
    }
    return all > startUp ? (tests - 1) * 1e6 / (all - startUp) : 0;
}

int RunBenchmark(int tests, int repeats) {
    TempDir home;
    Figures figures[CountKinds][2][2];  // [peer count][server][peer kind]
    const bool haveCoordinator = FileExists(CoordinatorProcess::ExePath());
    if (!haveCoordinator) {
        std::printf("%s is missing: measuring the floor only\n",
                    CoordinatorProcess::ExePath().c_str());
    }
    const std::string self = ProgramPath("harvex_wine_bench.exe");
    // The servers take turns, and the two peers take turns on each, so that a change in
    // the machine's load touches all alike. A fresh server for each count keeps the
    // coordinator's subject list within its size.
    for (int round = 0; round < repeats; ++round) {
        for (int i = 0; i < CountKinds; ++i) {
            for (Server server : {Floor, Coordinator}) {
                if (server == Coordinator && !haveCoordinator) {
                    continue;
                }
                auto running = StartServer(server, home.Path());
                if (running == nullptr) {
                    std::printf("the %s did not come up (is a coordinator running?)\n",
                                server == Floor ? "floor server" : "coordinator");
                    return 1;
                }
                for (int turn = 0; turn < 2; ++turn) {
                    const PeerKind kind = (turn + round) % 2 == 0 ? Minimal : Client;
                    RunRound(self, PeerModes[kind], PeerCounts[i], tests, home.Path(),
                             figures[i][server][kind]);
                }
                running->Kill();
            }
        }
    }

    int wrong = 0;
    std::printf(
        "\nround trip of one Test, %d rounds of %d per peer after %d warm-up, microseconds; "
        "t/s: Tests answered per second, all peers together\n",
        repeats, tests, WarmUp);
    std::printf("%5s %-12s %-8s | %9s %9s %9s | %6s\n", "peers", "server", "peer", "median", "p99",
                "t/s", "wrong");
    for (int i = 0; i < CountKinds; ++i) {
        for (Server server : {Floor, Coordinator}) {
            for (PeerKind kind : {Minimal, Client}) {
                Figures& f = figures[i][server][kind];
                wrong += f.wrong;
                if (!f.ran) {
                    continue;
                }
                std::printf("%5d %-12s %-8s | %9.1f %9.1f %9.0f | %6d\n", PeerCounts[i],
                            server == Floor ? "floor" : "coordinator", PeerModes[kind], f.Median(),
                            f.P99(), f.TestsPerSecond(), f.wrong);
            }
        }
    }
    if (!haveCoordinator) {
        std::printf("wrong answers: %d (%s)\n", wrong, Verdict(wrong == 0));
        return wrong == 0 ? 0 : 1;
    }

    bool coordinatorMet = true;
    bool clientMet = true;
    std::printf(
        "\nthe coordinator against the floor, same peer (t/s x >= 0.95; median x <= 1.25 "
        "and p99 x <= 1.5 with 2 peers and more)\n");
    std::printf("%5s %-8s | %7s %7s %7s | %s\n", "peers", "peer", "t/s x", "med x", "p99 x",
                "targets");
    for (int i = 0; i < CountKinds; ++i) {
        for (PeerKind kind : {Minimal, Client}) {
            Figures& f = figures[i][Floor][kind];
            Figures& c = figures[i][Coordinator][kind];
            const double tput = c.TestsPerSecond() / f.TestsPerSecond();
            const double med = c.Median() / f.Median();
            const double p99 = c.P99() / f.P99();
            const bool latencyCounted = PeerCounts[i] > 1;
            const bool ok = tput >= 0.95 && (!latencyCounted || (med <= 1.25 && p99 <= 1.5));
            coordinatorMet = coordinatorMet && ok;
            std::printf("%5d %-8s | %7.3f %7.3f %7.3f | %s\n", PeerCounts[i], PeerModes[kind], tput,
                        med, p99, Verdict(ok));
        }
    }
    std::printf(
        "\nthe client against the minimal peer, same server (t/s x >= 0.97, median x "
        "<= 1.03 with up to %d peers)\n",
        ClientCountedPeers);
    std::printf("%5s %-12s | %7s %7s | %s\n", "peers", "server", "t/s x", "med x", "targets");
    for (int i = 0; i < CountKinds; ++i) {
        for (Server server : {Floor, Coordinator}) {
            Figures& m = figures[i][server][Minimal];
            Figures& c = figures[i][server][Client];
            const double tput = c.TestsPerSecond() / m.TestsPerSecond();
            const double med = c.Median() / m.Median();
            const bool counted = PeerCounts[i] <= ClientCountedPeers;
            const bool ok = tput >= 0.97 && med <= 1.03;
            clientMet = clientMet && (!counted || ok);
            std::printf("%5d %-12s | %7.3f %7.3f | %s\n", PeerCounts[i],
                        server == Floor ? "floor" : "coordinator", tput, med,
                        counted ? Verdict(ok) : "-");
        }
    }
    const int scriptTests = std::max(2 * tests, 200);
    const double harvex = HarvexTestsPerSecond(home, scriptTests);
    const double minimal = figures[0][Coordinator][Minimal].TestsPerSecond();
    const bool harvexMet = harvex >= minimal / 1.1;
    std::printf(
        "\nharvex.exe, a script of %d Tests against the coordinator: %.0f Tests a second, "
        "%.3fx the minimal peer's %.0f (>= 0.909): %s\n",
        scriptTests, harvex, minimal > 0 ? harvex / minimal : 0, minimal, Verdict(harvexMet));
    wrong += harvex >= 0 ? 0 : 1;

    std::printf("\nAdd records served per second (coordinator, client peers):");
    for (int i = 0; i < CountKinds; ++i) {
        std::printf("  %d peer(s) %.0f", PeerCounts[i],
                    figures[i][Coordinator][Client].AddsPerSecond());
    }
    std::printf("\n\ntargets: coordinator %s, client %s, harvex.exe %s\n", Verdict(coordinatorMet),
                Verdict(clientMet), Verdict(harvexMet));
    std::printf("wrong answers: %d (%s)\n", wrong, Verdict(wrong == 0));
    return wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--floor-server") {
        return RunFloorServer();
    }
    if (argc == 5 && std::string(argv[1]) == "--peer") {
        return RunPeer(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    }
    const int tests = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    if (argc > 3 || tests < 2 || repeats < 1) {
        std::fprintf(stderr, "usage: harvex_wine_bench [TESTS_PER_PEER (at least 2) [ROUNDS]]\n");
        return 2;
    }
    return RunBenchmark(tests, repeats);
}
