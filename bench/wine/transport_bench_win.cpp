// The round trip of a Test under Wine: through CoordinatorClient against the running
// coordinator program, and the bare transport floor (one 844-byte mailslot write and one
// blocking lookup message to a window that only reads the record and answers), each with
// 1, 2 and 4 peer processes; plus the rate at which the coordinator serves Add records.
// Every peer checks every answer it gets. Without coordinator.exe beside this program only
// the floor is measured.
//
// usage: harvex_wine_bench [TESTS_PER_PEER]   (the peers and the floor's window are this
//        program, started with --peer floor|client INDEX TESTS and --floor-server)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/coordinator_client.h"
#include "tools/coordinator_process_win.h"
#include "window/win32.h"

namespace {

constexpr const char* GoEventName = "HarvexBenchGo";
constexpr const char* ReadyName = "HarvexBenchReady";
constexpr int WarmUp = 20;
constexpr int PeerCounts[] = {1, 2, 4};

int64_t Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

double Microseconds(int64_t ticks) {
    static const double perSecond = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    return static_cast<double>(ticks) * 1e6 / perSecond;
}

// ---- the floor: a window that reads the record and answers ----

// Runs in a process of its own, as the coordinator does; ends when it is terminated.
class FloorServer {
  public:
    int Run() {
        slot = CreateMailslotA(DupeSlotName, DupeRequestSize, 0, nullptr);
        if (slot == INVALID_HANDLE_VALUE) {
            return 1;
        }
        lookupMsg = RegisterWindowMessageA(LookupMessageName);
        WNDCLASSA c{};
        c.lpfnWndProc = Proc;
        c.hInstance = GetModuleHandleA(nullptr);
        c.lpszClassName = "HarvexBenchFloor";
        RegisterClassA(&c);
        HWND window =
            CreateWindowExA(0, c.lpszClassName, CoordinatorTitle, WS_OVERLAPPED | WS_VISIBLE, 0, 0,
                            100, 50, nullptr, nullptr, c.hInstance, nullptr);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            DispatchMessageA(&msg);
        }
        return 0;
    }

  private:
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<FloorServer*>(GetWindowLongPtrA(w, GWLP_USERDATA));
        if (self != nullptr && m == self->lookupMsg) {
            return self->Answer(static_cast<uint32_t>(lp));
        }
        return DefWindowProcA(w, m, wp, lp);
    }
    // The waiting record of the process answers: 1 for an odd advise key, else 2.
    LRESULT Answer(uint32_t processId) {
        for (int tries = 0; tries < 1000; ++tries) {
            for (auto it = parked.begin(); it != parked.end(); ++it) {
                if (it->processId == processId) {
                    const LRESULT answer = (it->info.adviseKey & 1) != 0 ? 1 : 2;
                    parked.erase(it);
                    return answer;
                }
            }
            DupeRequest r;
            DWORD got = 0;
            while (ReadFile(slot, &r, sizeof r, &got, nullptr) && got == sizeof r) {
                parked.push_back(r);
            }
        }
        return 2;
    }

    HANDLE slot = INVALID_HANDLE_VALUE;
    UINT lookupMsg = 0;
    std::vector<DupeRequest> parked;
};

// ---- one peer process ----

struct PeerReport {
    int wrong = 0;
    int64_t start = 0;
    int64_t end = 0;
    double addMicros = 0;  // client only: serving its Adds
    int adds = 0;
    std::vector<double> latencies;
};

void WaitForGo() {
    HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, ReadyName);
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, GoEventName);
    ReleaseSemaphore(ready, 1, nullptr);
    WaitForSingleObject(go, 60000);
    CloseHandle(ready);
    CloseHandle(go);
}

std::string ItemName(int peer, int k) {
    return "bench peer " + std::to_string(peer) + " item " + std::to_string(k) + ".rar";
}

PeerReport FloorPeer(int peer, int tests) {
    PeerReport report;
    auto transport = MakeSystemTransport();
    if (!transport->FindCoordinator() || !transport->OpenSlot(CoordSlot::Dupe)) {
        report.wrong = tests;
        return report;
    }
    const uint32_t pid = transport->ProcessId();
    auto roundTrip = [&](int k) {
        DupeRequest r{};
        SetFieldText(r.nameText, ItemName(peer, k));
        SetFieldText(r.subjectText, ItemName(peer, k));
        SetFieldText(r.fromText, "n/a");
        r.info.adviseKey = static_cast<uint32_t>(k);
        r.info.lines = -1;
        r.processId = pid;
        r.listKind = static_cast<int32_t>(ListKind::Subject);
        r.op = static_cast<int32_t>(DupeOp::Test);
        transport->Write(CoordSlot::Dupe, &r, sizeof r);
        const bool duplicate = transport->SendLookup(pid) == 1;
        return duplicate == (k % 2 == 1);
    };
    WaitForGo();
    for (int k = 0; k < WarmUp; ++k) {
        report.wrong += roundTrip(k) ? 0 : 1;
    }
    report.start = Now();
    for (int k = 0; k < tests; ++k) {
        const int64_t t0 = Now();
        report.wrong += roundTrip(k) ? 0 : 1;
        report.latencies.push_back(Microseconds(Now() - t0));
    }
    report.end = Now();
    return report;
}

PeerReport ClientPeer(int peer, int tests) {
    PeerReport report;
    CoordinatorClient client(MakeSystemTransport(), "bench " + std::to_string(peer));
    if (!client.IsConnected()) {
        report.wrong = tests;
        return report;
    }
    std::vector<std::string> names;
    for (int k = 0; k < tests; ++k) {
        names.push_back(ItemName(peer, k));
    }
    ItemInfo info;
    info.from = "n/a";
    auto test = [&](const std::string& name) {
        info.subject = name.c_str();
        return client.Test(ListKind::Subject, name, info, false);
    };
    WaitForGo();
    // Adds of the even items, then a Test: its answer comes once every Add before it was
    // served, since one writer's records are read in the order written.
    const int64_t addStart = Now();
    for (int k = 0; k < tests; k += 2) {
        info.subject = names[k].c_str();
        client.Add(ListKind::Subject, names[k], info);
        ++report.adds;
    }
    report.wrong += test(names[0]) ? 0 : 1;
    report.addMicros = Microseconds(Now() - addStart);

    const std::string warm = "bench warm-up " + std::to_string(peer);
    for (int k = 0; k < WarmUp; ++k) {
        report.wrong += test(warm) ? 1 : 0;
    }
    report.start = Now();
    for (int k = 0; k < tests; ++k) {
        const int64_t t0 = Now();
        const bool duplicate = test(names[k]);
        report.latencies.push_back(Microseconds(Now() - t0));
        report.wrong += duplicate == (k % 2 == 0) ? 0 : 1;
    }
    report.end = Now();
    report.wrong += client.IsConnected() ? 0 : 1;
    return report;
}

int RunPeer(const std::string& mode, int peer, int tests) {
    const PeerReport r = mode == "floor" ? FloorPeer(peer, tests) : ClientPeer(peer, tests);
    std::printf("wrong %d\nstart %lld\nend %lld\nadds %d\naddus %.1f\n", r.wrong,
                static_cast<long long>(r.start), static_cast<long long>(r.end), r.adds,
                r.addMicros);
    for (double us : r.latencies) {
        std::printf("lat %.2f\n", us);
    }
    return 0;
}

PeerReport ParseReport(const std::string& text) {
    PeerReport r;
    std::istringstream in(text);
    std::string key;
    while (in >> key) {
        if (key == "wrong") {
            in >> r.wrong;
        } else if (key == "start") {
            in >> r.start;
        } else if (key == "end") {
            in >> r.end;
        } else if (key == "adds") {
            in >> r.adds;
        } else if (key == "addus") {
            in >> r.addMicros;
        } else if (key == "lat") {
            double us = 0;
            in >> us;
            r.latencies.push_back(us);
        } else {
            std::string rest;
            std::getline(in, rest);
        }
    }
    return r;
}

// ---- the parent: runs each round and prints the figures ----

struct Round {
    bool ran = false;
    int wrong = 0;
    double median = 0;
    double p99 = 0;
    double testsPerSecond = 0;
    double addsPerSecond = 0;
};

double Quantile(std::vector<double>& values, double q) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t i = static_cast<std::size_t>(q * static_cast<double>(values.size() - 1));
    return values[i];
}

Round RunRound(const std::string& mode, int peers, int tests, const std::string& workDir) {
    Round round;
    HANDLE ready = CreateSemaphoreA(nullptr, 0, peers, ReadyName);
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, GoEventName);
    std::vector<std::unique_ptr<ChildProcess>> children;
    const std::string self = ProgramFolder() + "\\harvex_wine_bench.exe";
    for (int p = 0; p < peers; ++p) {
        children.push_back(ChildProcess::Start(
            self, "--peer " + mode + " " + std::to_string(p) + " " + std::to_string(tests), workDir,
            true));
    }
    int readyCount = 0;
    while (readyCount < peers && WaitForSingleObject(ready, 60000) == WAIT_OBJECT_0) {
        ++readyCount;
    }
    SetEvent(go);
    std::vector<double> latencies;
    int64_t first = INT64_MAX;
    int64_t last = 0;
    double slowestAdds = 0;
    int adds = 0;
    for (auto& child : children) {
        if (child == nullptr || child->Wait(300000) != std::optional<uint32_t>(0)) {
            round.wrong += tests;
            continue;
        }
        PeerReport r = ParseReport(child->Output());
        round.wrong += r.wrong;
        if (r.latencies.size() != static_cast<std::size_t>(tests)) {
            round.wrong += tests;
        }
        latencies.insert(latencies.end(), r.latencies.begin(), r.latencies.end());
        first = std::min(first, r.start);
        last = std::max(last, r.end);
        slowestAdds = std::max(slowestAdds, r.addMicros);
        adds += r.adds;
    }
    CloseHandle(ready);
    CloseHandle(go);
    round.ran = true;
    round.median = Quantile(latencies, 0.5);
    round.p99 = Quantile(latencies, 0.99);
    if (last > first) {
        round.testsPerSecond =
            static_cast<double>(latencies.size()) * 1e6 / Microseconds(last - first);
    }
    if (slowestAdds > 0) {
        round.addsPerSecond = adds * 1e6 / slowestAdds;
    }
    return round;
}

const char* Verdict(bool ok) {
    return ok ? "ok" : "MISSED";
}

int RunBenchmark(int tests) {
    ScratchDir home;
    Round floor[3];
    Round client[3];
    const bool haveCoordinator = FileExists(CoordinatorExePath());
    if (!haveCoordinator) {
        std::printf("%s is missing: measuring the floor only\n", CoordinatorExePath().c_str());
    }
    // Floor and client rounds take turns, so that a change in the machine's load touches
    // both alike. A fresh coordinator for each round keeps its subject list below the
    // purge size.
    for (int i = 0; i < 3; ++i) {
        auto server = CoordinatorProcess::StartProgram(ProgramFolder() + "\\harvex_wine_bench.exe",
                                                       "--floor-server", home.Path());
        if (server == nullptr) {
            std::printf("the floor server did not come up (is a coordinator running?)\n");
            return 1;
        }
        floor[i] = RunRound("floor", PeerCounts[i], tests, home.Path());
        server->Kill();
        if (!haveCoordinator) {
            continue;
        }
        auto coord = CoordinatorProcess::Start(home.Path());
        if (coord == nullptr) {
            std::printf("the coordinator did not come up\n");
            return 1;
        }
        client[i] = RunRound("client", PeerCounts[i], tests, home.Path());
        coord->Kill();
    }

    int wrong = 0;
    bool targetsMet = true;
    std::printf("\nround trip of one Test, %d per peer after %d warm-up, microseconds\n", tests,
                WarmUp);
    std::printf("%5s | %9s %9s %9s | %9s %9s %9s | %7s %7s %7s | %6s\n", "peers", "floor med",
                "floor p99", "floor t/s", "clnt med", "clnt p99", "clnt t/s", "med x", "p99 x",
                "t/s x", "wrong");
    for (int i = 0; i < 3; ++i) {
        const Round& f = floor[i];
        const Round& c = client[i];
        wrong += f.wrong + c.wrong;
        if (!c.ran) {
            std::printf("%5d | %9.1f %9.1f %9.0f | %9s %9s %9s | %7s %7s %7s | %6d\n",
                        PeerCounts[i], f.median, f.p99, f.testsPerSecond, "-", "-", "-", "-", "-",
                        "-", f.wrong);
            continue;
        }
        const double medRatio = c.median / f.median;
        const double p99Ratio = c.p99 / f.p99;
        const double tputRatio = c.testsPerSecond / f.testsPerSecond;
        std::printf("%5d | %9.1f %9.1f %9.0f | %9.1f %9.1f %9.0f | %7.3f %7.3f %7.3f | %6d\n",
                    PeerCounts[i], f.median, f.p99, f.testsPerSecond, c.median, c.p99,
                    c.testsPerSecond, medRatio, p99Ratio, tputRatio, f.wrong + c.wrong);
        targetsMet = targetsMet && medRatio <= 1.25 && p99Ratio <= 1.5 &&
                     (PeerCounts[i] == 1 || tputRatio >= 0.9);
    }
    if (haveCoordinator) {
        std::printf("\nAdd records served per second:");
        for (int i = 0; i < 3; ++i) {
            std::printf("  %d peer(s) %.0f", PeerCounts[i], client[i].addsPerSecond);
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
        return FloorServer().Run();
    }
    if (argc == 5 && std::string(argv[1]) == "--peer") {
        return RunPeer(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    }
    const int tests = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (argc > 2 || tests < 2) {
        std::fprintf(stderr, "usage: harvex_wine_bench [TESTS_PER_PEER (at least 2)]\n");
        return 2;
    }
    return RunBenchmark(tests);
}
