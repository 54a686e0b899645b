// The round trip of a Test under Wine: through CoordinatorClient against the running
// coordinator program, and the bare transport floor (one 844-byte mailslot write and one
// blocking lookup message to a window that only reads the record and answers), each with
// 1, 2 and 4 peer processes; plus the rate at which the coordinator serves Add records.
// Every peer checks every answer it gets. Without coordinator.exe beside this program only
// the floor is measured.
//
// usage: harvex_wine_bench [TESTS_PER_PEER [ROUNDS]]   (defaults 1000 and 3; the peers and
//        the floor's window are this program, started with --peer floor|client INDEX TESTS
//        and --floor-server)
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
#include "tests/support/coordinator_process_win.h"
#include "tests/support/temp_dir.h"
#include "util/file_system_win.h"

namespace {

constexpr int PeerCounts[] = {1, 2, 4};

const char* Verdict(bool ok) {
    return ok ? "ok" : "MISSED";
}

int RunBenchmark(int tests, int repeats) {
    TempDir home;
    Figures floor[3];
    Figures client[3];
    const bool haveCoordinator = FileExists(CoordinatorProcess::ExePath());
    if (!haveCoordinator) {
        std::printf("%s is missing: measuring the floor only\n",
                    CoordinatorProcess::ExePath().c_str());
    }
    // Floor and client rounds take turns, so that a change in the machine's load touches
    // both alike. A fresh coordinator for each round keeps its subject list below the
    // purge size.
    for (int round = 0; round < repeats * 3; ++round) {
        const int i = round % 3;
        auto server = CoordinatorProcess::StartProgram(ProgramPath("harvex_wine_bench.exe"),
                                                       "--floor-server", home.Path());
        if (server == nullptr) {
            std::printf("the floor server did not come up (is a coordinator running?)\n");
            return 1;
        }
        RunRound(ProgramPath("harvex_wine_bench.exe"), "floor", PeerCounts[i], tests, home.Path(),
                 floor[i]);
        server->Kill();
        if (!haveCoordinator) {
            continue;
        }
        auto coord = CoordinatorProcess::Start(home.Path());
        if (coord == nullptr) {
            std::printf("the coordinator did not come up\n");
            return 1;
        }
        RunRound(ProgramPath("harvex_wine_bench.exe"), "client", PeerCounts[i], tests, home.Path(),
                 client[i]);
        coord->Kill();
    }

    int wrong = 0;
    bool targetsMet = true;
    std::printf(
        "\nround trip of one Test, %d rounds of %d per peer after %d warm-up, "
        "microseconds; t/s: Tests answered per second, all peers together\n",
        repeats, tests, WarmUp);
    std::printf("%5s | %9s %9s %9s | %9s %9s %9s | %7s %7s %7s | %6s\n", "peers", "floor med",
                "floor p99", "floor t/s", "clnt med", "clnt p99", "clnt t/s", "med x", "p99 x",
                "t/s x", "wrong");
    for (int i = 0; i < 3; ++i) {
        Figures& f = floor[i];
        Figures& c = client[i];
        wrong += f.wrong + c.wrong;
        if (!c.ran) {
            std::printf("%5d | %9.1f %9.1f %9.0f | %9s %9s %9s | %7s %7s %7s | %6d\n",
                        PeerCounts[i], f.Median(), f.P99(), f.TestsPerSecond(), "-", "-", "-", "-",
                        "-", "-", f.wrong);
            continue;
        }
        const double medRatio = c.Median() / f.Median();
        const double p99Ratio = c.P99() / f.P99();
        const double tputRatio = c.TestsPerSecond() / f.TestsPerSecond();
        std::printf("%5d | %9.1f %9.1f %9.0f | %9.1f %9.1f %9.0f | %7.3f %7.3f %7.3f | %6d\n",
                    PeerCounts[i], f.Median(), f.P99(), f.TestsPerSecond(), c.Median(), c.P99(),
                    c.TestsPerSecond(), medRatio, p99Ratio, tputRatio, f.wrong + c.wrong);
        targetsMet = targetsMet && medRatio <= 1.25 && p99Ratio <= 1.5 &&
                     (PeerCounts[i] == 1 || tputRatio >= 0.9);
    }
    if (haveCoordinator) {
        std::printf("\nAdd records served per second:");
        for (int i = 0; i < 3; ++i) {
            std::printf("  %d peer(s) %.0f", PeerCounts[i], client[i].AddsPerSecond());
        }
        std::printf(
            "\n\ntargets (median <= 1.25x floor, p99 <= 1.5x, throughput with 2 and 4 "
            "peers >= 0.9x): %s\n",
            Verdict(targetsMet));
    }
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
