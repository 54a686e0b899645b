// harvex_share_bench.exe: the peer side of the sharing benchmark, one process a role, run
// in the Wine prefix of one coordinator by bench/wine/share_bench.sh, which starts the two
// coordinators (two prefixes: two machines) and the server, and reads what each prints.
// Every time is the performance counter, which all processes of the machine share, in
// microseconds; each line printed is one measure.
//   pace NAME RATE SECONDS EVERY [advise]
//                                 Adds "NAME n" at RATE a second for SECONDS; every
//                                 EVERY-th (with advise: Advised instead of added) is
//                                 followed by a Test of it here, which is answered once
//                                 this coordinator holds it: prints "start TIME" first,
//                                 then "held n TIME" for those.
//   follow NAME COUNT EVERY [RATE PACEFILE]
//                                 for n = 0, EVERY, 2 EVERY, ... below COUNT: Tests "NAME n"
//                                 here until it is a duplicate: prints "applied n TIME"
//                                 ("missing n TIME" for one that did not come within a
//                                 minute; after that, each is tested once). With RATE and
//                                 the file the pace at the other writes, it sleeps until
//                                 just before each is due there and then Tests without a
//                                 pause (a fine grain at little load), a second at most
//                                 for each; else it sleeps a millisecond between Tests.
//   roundtrip KNOWN TESTS         TESTS Tests, alternately of "KNOWN n" (added before, a
//                                 duplicate) and of items nobody added: prints
//                                 "rt MICROSECONDS" for each and "wrong N".
//   now                           prints the counter now ("now TIME").
// Exit status: 0, 1 without a coordinator, 2 for a usage error.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/wine/bench_clock_win.h"
#include "protocol/coordinator_client.h"
#include "protocol/request_item.h"

namespace {

double NowMicros() {
    return Microseconds(Now());
}

RequestItem ItemOf(const std::string& name) {
    RequestItem item;
    item.from = "n/a";
    item.subject = name;
    return item;
}

bool IsDuplicate(CoordinatorClient& client, const std::string& name) {
    return client.Test(ListKind::Subject, name, ItemOf(name), false);
}

int Pace(CoordinatorClient& client, const std::string& name, int rate, int seconds, int every,
         bool advise) {
    const int count = rate * seconds;
    const double start = NowMicros();
    std::printf("start %.1f\n", start);
    std::fflush(stdout);
    for (int n = 0; n < count; ++n) {
        // Each Add goes at its time in the schedule; one that is late goes at once.
        const double due = start + n * 1e6 / rate;
        while (NowMicros() < due) {
            if (due - NowMicros() > 2000) {
                Sleep(1);
            }
        }
        const std::string item = name + " " + std::to_string(n);
        if (advise && n % every == 0) {
            client.Advise(ListKind::Subject, item, ItemOf(item));
        } else {
            client.Add(ListKind::Subject, item, ItemOf(item));
        }
        if (n % every == 0) {
            const bool held = IsDuplicate(client, item);
            std::printf("held %d %.1f%s\n", n, NowMicros(), held ? "" : " wrong");
        }
    }
    std::printf("paced %d in %.1f\n", count, NowMicros() - start);
    return 0;
}

// The pace's start in its output file, waiting for it up to a minute; 0 when none.
double PaceStart(const std::string& path) {
    for (int i = 0; i < 60000; ++i) {
        if (FILE* f = std::fopen(path.c_str(), "r")) {
            double start = 0;
            const int got = std::fscanf(f, "start %lf", &start);
            std::fclose(f);
            if (got == 1) {
                return start;
            }
        }
        Sleep(1);
    }
    return 0;
}

int Follow(CoordinatorClient& client, const std::string& name, int count, int every, int rate,
           const std::string& paceFile) {
    const double start = rate > 0 ? PaceStart(paceFile) : 0;
    // Bounded: once one item has not come within a minute, the rest are not waited for.
    bool gaveUp = false;
    for (int n = 0; n < count; n += every) {
        const std::string item = name + " " + std::to_string(n);
        if (start > 0) {
            const double due = start + n * 1e6 / rate;
            while (NowMicros() < due - 1500) {
                Sleep(1);
            }
        }
        const double busyUntil = NowMicros() + (start > 0 ? 100e3 : 0);
        // On a schedule each item is waited for a second at most (an advice that the
        // next one replaced before it was seen here is missing, not a reason to stop).
        const double giveUp = NowMicros() + (start > 0 ? 1e6 : 60e6);
        bool late = false;
        bool there = IsDuplicate(client, item);
        while (!there && !gaveUp && !late) {
            // Without a pause while it is due; then a millisecond between tries.
            if (NowMicros() > busyUntil) {
                Sleep(1);
            }
            late = NowMicros() > giveUp;
            gaveUp = late && start == 0;
            there = IsDuplicate(client, item);
        }
        std::printf(there ? "applied %d %.1f\n" : "missing %d %.1f\n", n, NowMicros());
        std::fflush(stdout);
    }
    return 0;
}

int RoundTrip(CoordinatorClient& client, const std::string& known, int tests) {
    int wrong = 0;
    for (int n = 0; n < tests; ++n) {
        const bool expectDuplicate = n % 2 == 0;
        const std::string item = expectDuplicate ? known + " " + std::to_string(n / 2)
                                                 : "never added " + std::to_string(n);
        const double t0 = NowMicros();
        const bool duplicate = IsDuplicate(client, item);
        std::printf("rt %.1f\n", NowMicros() - t0);
        wrong += duplicate == expectDuplicate ? 0 : 1;
    }
    std::printf("wrong %d\n", wrong);
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: harvex_share_bench pace NAME RATE SECONDS EVERY [advise] | follow NAME "
                 "COUNT EVERY [RATE PACEFILE] | roundtrip KNOWN TESTS | now\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "now") {
        std::printf("now %.1f\n", NowMicros());
        return 0;
    }
    auto number = [&](int i) { return i < argc ? std::atoi(argv[i]) : 0; };
    CoordinatorClient client(MakeSystemTransport(), "share bench");
    if (!client.IsConnected()) {
        std::fprintf(stderr, "harvex_share_bench: no coordinator\n");
        return 1;
    }
    if (mode == "pace" && (argc == 6 || (argc == 7 && std::string(argv[6]) == "advise")) &&
        number(3) > 0 && number(4) > 0 && number(5) > 0) {
        return Pace(client, argv[2], number(3), number(4), number(5), argc == 7);
    }
    if (mode == "follow" && (argc == 5 || (argc == 7 && number(5) > 0)) && number(3) > 0 &&
        number(4) > 0) {
        return Follow(client, argv[2], number(3), number(4), argc == 7 ? number(5) : 0,
                      argc == 7 ? argv[6] : "");
    }
    if (mode == "roundtrip" && argc == 4 && number(3) > 0) {
        return RoundTrip(client, argv[2], number(3));
    }
    return Usage();
}
