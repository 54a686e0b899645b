// A real peer's Test round trip under Wine while another process floods one of the
// coordinator's mailslots as fast as it can: quiet, then a flood of Add requests, of hellos
// (from made-up process ids), of log lines, and of messages that carry nothing into the
// request slot. The peer is a CoordinatorClient in a process of its own that checks every
// answer; each round has a coordinator of its own. Quiet and under the Add flood the same
// round is run with the minimal peer too (a plain write, then the lookup message), the
// floor of what a peer costs.
//
// Targets: under every flood the median stays within 5x and the p99 within 50 ms of the
// quiet figures; under the Add flood the client's p99 is at most 2x the minimal peer's.
//
// usage: harvex_flood_bench [TESTS [ROUNDS]]   (defaults 1000 and 3; the peer and the
//        flooder are this program, started with --peer client 0 TESTS and --flood KIND)
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/wine/bench_clock_win.h"
#include "bench/wine/bench_peer_win.h"
#include "bench/wine/bench_round_win.h"
#include "protocol/records.h"
#include "tests/support/child_process_win.h"
#include "tests/support/coordinator_process_win.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_records.h"
#include "util/win32.h"

namespace {

constexpr const char* StopEvent = "HarvexFloodStop";
constexpr const char* Kinds[] = {"quiet", "requests", "hellos", "logs", "empty"};
constexpr int KindCount = 5;
// The floods that the minimal peer is measured under too: quiet and Add requests.
constexpr int MinimalKinds = 2;

// Writes the slot of kind until the stop event is set, with plain writes, as fast as it
// can; prints how many and how fast.
int RunFlooder(const std::string& kind) {
    const char* name = kind == "hellos" ? InfoSlotName
                       : kind == "logs" ? LogsSlotName
                                        : DupeSlotName;
    HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, StopEvent);
    HANDLE slot = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (stop == nullptr || slot == INVALID_HANDLE_VALUE) {
        PrintFloodReport(0, 0);
        return 1;
    }
    const DupeRequest add = Request(DupeOp::Add, ListKind::File, GetCurrentProcessId(), "f.rar");
    HelloRecord hello = Hello(0, "flood");
    const LogLineRecord line = LogLine("flood line");
    auto write = [&](const void* record, std::size_t size) {
        DWORD written = 0;
        WriteFile(slot, record, static_cast<DWORD>(size), &written, nullptr);
    };
    const int64_t start = Now();
    long written = 0;
    while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) {
        for (int i = 0; i < 64; ++i, ++written) {
            if (kind == "requests") {
                write(&add, sizeof add);
            } else if (kind == "hellos") {
                hello.processId = 3000000 + static_cast<uint32_t>(written % 5000);
                write(&hello, sizeof hello);
            } else if (kind == "logs") {
                write(&line, sizeof line);
            } else {
                write(&add, 0);
            }
        }
    }
    PrintFloodReport(written, Microseconds(Now() - start) / 1e6);
    CloseHandle(slot);
    CloseHandle(stop);
    return 0;
}

int RunBenchmark(int tests, int repeats) {
    TempDir home;
    Figures figures[KindCount];
    Figures minimal[MinimalKinds];
    double floodRate[KindCount] = {};
    const std::string self = ProgramPath("harvex_flood_bench.exe");
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, StopEvent);
    for (int round = 0; round < repeats; ++round) {
        for (int k = 0; k < KindCount; ++k) {
            auto coord = CoordinatorProcess::Start(home.Path());
            if (coord == nullptr) {
                std::printf("the coordinator did not come up (is one running?)\n");
                return 1;
            }
            ResetEvent(stop);
            std::unique_ptr<ChildProcess> flooder;
            if (k != 0) {
                flooder = ChildProcess::Start(self, std::string("--flood ") + Kinds[k], home.Path(),
                                              true);
                Sleep(300);  // the slot is full and the coordinator busy before the peer starts
            }
            RunRound(self, "client", 1, tests, home.Path(), figures[k]);
            if (k < MinimalKinds) {
                RunRound(self, "minimal", 1, tests, home.Path(), minimal[k]);
            }
            SetEvent(stop);
            if (flooder != nullptr && flooder->Wait(30000)) {
                floodRate[k] += FloodRate(flooder->Output()) / repeats;
            }
            coord->Kill();
        }
    }
    CloseHandle(stop);

    std::printf(
        "\nround trip of one Test of a real peer while another process floods one slot, %d "
        "rounds of %d after %d warm-up, microseconds\n",
        repeats, tests, WarmUp);
    std::printf("%-9s | %9s %9s | %7s %10s | %12s | %6s | %s\n", "flood", "median", "p99", "med x",
                "p99 +ms", "flood rec/s", "wrong", "targets");
    const double quietMedian = figures[0].Median();
    const double quietP99 = figures[0].P99();
    int wrong = 0;
    bool met = true;
    for (int k = 0; k < KindCount; ++k) {
        Figures& f = figures[k];
        wrong += f.wrong;
        const double medRatio = f.Median() / quietMedian;
        const double p99Over = (f.P99() - quietP99) / 1000;
        const bool ok = medRatio <= 5 && p99Over <= 50;
        met = met && ok;
        std::printf("%-9s | %9.1f %9.1f | %7.2f %10.2f | %12.0f | %6d | %s\n", Kinds[k], f.Median(),
                    f.P99(), medRatio, p99Over, floodRate[k], f.wrong,
                    k == 0 ? "-"
                    : ok   ? "ok"
                           : "MISSED");
    }
    std::printf("\ntargets (median <= 5x quiet, p99 <= quiet + 50 ms): %s\n",
                met ? "ok" : "MISSED");
    std::printf("\nthe client against the minimal peer (the floor), same flood, microseconds\n");
    std::printf("%-9s | %9s %9s | %9s %9s | %7s %7s | %s\n", "flood", "med", "p99", "floor med",
                "floor p99", "med x", "p99 x", "target");
    bool clientMet = true;
    for (int k = 0; k < MinimalKinds; ++k) {
        Figures& c = figures[k];
        Figures& m = minimal[k];
        wrong += m.wrong;
        const double p99Ratio = c.P99() / m.P99();
        const bool ok = k == 0 || p99Ratio <= 2;
        clientMet = clientMet && ok;
        std::printf("%-9s | %9.1f %9.1f | %9.1f %9.1f | %7.2f %7.2f | %s\n", Kinds[k], c.Median(),
                    c.P99(), m.Median(), m.P99(), c.Median() / m.Median(), p99Ratio,
                    k == 0 ? "-"
                    : ok   ? "ok (p99 x <= 2)"
                           : "MISSED (p99 x <= 2)");
    }
    met = met && clientMet;
    std::printf("wrong answers: %d (%s)\n", wrong, wrong == 0 ? "ok" : "MISSED");
    return wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--flood") {
        return RunFlooder(argv[2]);
    }
    if (argc == 5 && std::string(argv[1]) == "--peer") {
        return RunPeer(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    }
    const int tests = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    if (argc > 3 || tests < 2 || repeats < 1) {
        std::fprintf(stderr, "usage: harvex_flood_bench [TESTS (at least 2) [ROUNDS]]\n");
        return 2;
    }
    return RunBenchmark(tests, repeats);
}
