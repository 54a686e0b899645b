// A coordinator that has run for a long time against the same coordinator fresh: the
// Test round trip and the process's memory after a great many distinct Tests.
//
// The coordinator starts in a scratch home; both lists are filled past their size with
// Adds, so they are full and have purged. Then the round trip of a sample of Tests is
// measured (fresh), TESTS distinct Tests follow (every text new, posters from a small
// set, subjects and files taking turns), and the sample is measured again. The resident
// size (working set) of the coordinator is read after the first 10,000 Tests and at the
// end. Every answer is checked: new texts are no duplicates, and now and then a Test of
// an item still in its list must be one.
//
// usage: harvex_long_run_bench [TESTS [SAMPLE]]   (defaults 1,000,000 and 5,000)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/wine/bench_clock_win.h"
#include "protocol/coordinator_client.h"
#include "tests/support/coordinator_process_win.h"
#include "tests/support/resident_memory_win.h"
#include "tests/support/temp_dir.h"
#include "util/win32.h"

namespace {

constexpr int ListFill = 3000;      // Adds per list: beyond the default size of 2048
constexpr int KeptFromFill = 1700;  // the newest this many of them survive the purges
constexpr int EarlyTests = 10000;   // the memory that the end is compared with

// The coordinator's resident size (working set), in MiB.
double ResidentMiB(const CoordinatorProcess& coord) {
    HANDLE process =
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, coord.ProcessId());
    if (process == nullptr) {
        return 0;
    }
    const uint64_t kb = ResidentKb(process);
    CloseHandle(process);
    return static_cast<double>(kb) / 1024.0;
}

class LongRun {
  public:
    explicit LongRun(CoordinatorClient& client) : client(client) {}

    void Fill() {
        for (int k = 0; k < ListFill; ++k) {
            Add(ListKind::Subject, FilledName(ListKind::Subject, k));
            Add(ListKind::File, FilledName(ListKind::File, k));
        }
        Expect(true, ListKind::Subject, FilledName(ListKind::Subject, ListFill - 1));
    }

    // One Test of a text never sent before; every 1000th Test also asks for an item that
    // must still be in its list.
    double NewTest() {
        const ListKind kind = serial % 2 == 0 ? ListKind::Subject : ListKind::File;
        const std::string name = "long run " + std::to_string(serial) + " " + Padding(serial);
        const std::string from = "Poster " + std::to_string(serial % 500);
        ++serial;
        const int64_t t0 = Now();
        const bool duplicate = TestOf(kind, name, from);
        const double micros = Microseconds(Now() - t0);
        wrong += duplicate ? 1 : 0;
        if (serial % 1000 == 0) {
            const int k = ListFill - 1 - static_cast<int>(serial / 1000 % KeptFromFill);
            Expect(true, kind, FilledName(kind, k));
        }
        return micros;
    }

    double SampleMedian(int count) {
        std::vector<double> times;
        for (int i = 0; i < count; ++i) {
            times.push_back(NewTest());
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    }

    int Wrong() const { return wrong + (client.IsConnected() ? 0 : 1); }

  private:
    static std::string FilledName(ListKind kind, int k) {
        return (kind == ListKind::Subject ? "filled subject " : "filled file ") +
               std::to_string(k) + " " + Padding(k);
    }
    // Makes texts as long as real subjects (60 to 80 characters).
    static std::string Padding(long long n) {
        return std::string(static_cast<std::size_t>(40 + n % 21), static_cast<char>('a' + n % 26));
    }

    void Add(ListKind kind, const std::string& name) {
        RequestItem item;
        item.subject = name;
        item.from = "n/a";
        item.info.lines = -1;
        client.Add(kind, name, item);
    }
    bool TestOf(ListKind kind, const std::string& name, const std::string& from) {
        RequestItem item;
        item.subject = name;
        item.from = from;
        item.info.lines = 100;
        return client.Test(kind, name, item, false);
    }
    void Expect(bool duplicate, ListKind kind, const std::string& name) {
        wrong += TestOf(kind, name, "n/a") == duplicate ? 0 : 1;
    }

    CoordinatorClient& client;
    long long serial = 0;
    int wrong = 0;
};

const char* Verdict(bool ok) {
    return ok ? "met" : "MISSED";
}

// What one coordinator, started fresh, showed.
struct RunFigures {
    bool ran = false;
    int wrong = 0;
    double filled = 0;  // resident MiB once the lists are full
    double fresh = 0;   // median round trip once the lists are full
    double early = 0;   // resident MiB after the first EarlyTests of the long run
    double late = 0;    // and at its end
    double after = 0;   // median round trip after the long run
};

// Starts a coordinator, fills its lists, measures a sample, and with tests > 0 runs that
// many distinct Tests and measures the sample again. The client says goodbye before the
// coordinator is ended.
RunFigures RunCoordinator(const std::string& home, int tests, int sample) {
    RunFigures f;
    auto coord = CoordinatorProcess::Start(home);
    if (coord == nullptr) {
        std::printf("the coordinator did not come up\n");
        return f;
    }
    CoordinatorClient client(MakeSystemTransport(), "long run");
    if (!client.IsConnected()) {
        std::printf("the client did not connect\n");
        return f;
    }
    LongRun run(client);
    run.Fill();
    f.filled = ResidentMiB(*coord);
    f.fresh = run.SampleMedian(sample);
    const int64_t start = Now();
    for (int i = 0; i < tests; ++i) {
        run.NewTest();
        if (i + 1 == EarlyTests) {
            f.early = ResidentMiB(*coord);
        }
        if ((i + 1) % 100000 == 0) {
            std::printf("%8d Tests: working set %.1f MiB, %.0f s\n", i + 1, ResidentMiB(*coord),
                        Microseconds(Now() - start) / 1e6);
            std::fflush(stdout);
        }
    }
    if (tests > 0) {
        f.late = ResidentMiB(*coord);
        f.after = run.SampleMedian(sample);
    }
    f.wrong = run.Wrong();
    f.ran = true;
    return f;
}

int RunBenchmark(int tests, int sample) {
    TempDir home;
    const RunFigures longRun = RunCoordinator(home.Path(), tests, sample);
    // A second fresh coordinator after the long run brackets the machine's drift.
    const RunFigures again = RunCoordinator(home.Path(), 0, sample);
    if (!longRun.ran || !again.ran) {
        return 1;
    }
    const double fresh = (longRun.fresh + again.fresh) / 2;
    const double tripRatio = longRun.after / fresh;
    const double memoryRatio = longRun.early > 0 ? longRun.late / longRun.early : 0;
    std::printf("\nlists full (%d Adds each): working set %.1f MiB\n", ListFill, longRun.filled);
    std::printf(
        "Test round trip, median of %d: fresh %.1f us before and %.1f us after, after %d "
        "distinct Tests %.1f us: %.3fx the fresh mean (target <= 1.1x: %s)\n",
        sample, longRun.fresh, again.fresh, tests, longRun.after, tripRatio,
        Verdict(tripRatio <= 1.1));
    std::printf(
        "working set after %d Tests %.1f MiB, after %d %.1f MiB: %.3fx (target <= 1.2x: %s)\n",
        EarlyTests, longRun.early, tests, longRun.late, memoryRatio,
        Verdict(memoryRatio > 0 && memoryRatio <= 1.2));
    const int wrong = longRun.wrong + again.wrong;
    std::printf("wrong answers: %d\n", wrong);
    return wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const int tests = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int sample = argc > 2 ? std::atoi(argv[2]) : 5000;
    if (argc > 3 || tests < EarlyTests || sample < 1) {
        std::fprintf(stderr, "usage: harvex_long_run_bench [TESTS (at least %d) [SAMPLE]]\n",
                     EarlyTests);
        return 2;
    }
    return RunBenchmark(tests, sample);
}
