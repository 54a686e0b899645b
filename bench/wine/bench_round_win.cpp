/*
 * Runs a round from the parent's side: it creates the gates, starts the peers, opens the gates in
 * order and pools the reports. Figures accumulates over calls, so rates divide by summed wall time
 * and quantiles cover the latencies of all rounds passed the same object.
 */
#include "bench/wine/bench_round_win.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "bench/wine/bench_clock_win.h"
#include "bench/wine/bench_peer_win.h"
#include "tests/support/child_process_win.h"

double Figures::TestsPerSecond() const {
    return testMicros > 0 ? static_cast<double>(latencies.size()) * 1e6 / testMicros : 0;
}

double Figures::Quantile(double q) {
    if (latencies.empty()) {
        return 0;
    }
    // Sorts in place, so the order of arrival is lost. The index is cut to a whole number: of 1000
    // samples, 0.99 * 999 = 989.01 picks index 989.
    std::sort(latencies.begin(), latencies.end());
    const double last = static_cast<double>(latencies.size() - 1);
    return latencies[static_cast<std::size_t>(q * last)];
}

namespace {

// Waits until every peer has signalled ready (a minute at most), then lets them all go.
void OpenGate(HANDLE ready, HANDLE go, int peers) {
    int readyCount = 0;
    // The minute starts anew for each signal. After a timeout the gate opens all the same, so that
    // peers already waiting can go on.
    while (readyCount < peers && WaitForSingleObject(ready, 60000) == WAIT_OBJECT_0) {
        ++readyCount;
    }
    SetEvent(go);
}

}  // namespace

void RunRound(const std::string& program, const std::string& mode, int peers, int tests,
              const std::string& workDir, Figures& figures) {
    // The gates must exist before any peer starts, as peers open them by name. The events are
    // manual-reset: one SetEvent releases all waiting peers and lets late ones through.
    HANDLE ready = CreateSemaphoreA(nullptr, 0, peers, StartGate.readyName);
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, StartGate.goName);
    HANDLE addsDone = CreateSemaphoreA(nullptr, 0, peers, TestGate.readyName);
    HANDLE testsGo = CreateEventA(nullptr, TRUE, FALSE, TestGate.goName);
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int p = 0; p < peers; ++p) {
        children.push_back(ChildProcess::Start(
            program, "--peer " + mode + " " + std::to_string(p) + " " + std::to_string(tests),
            workDir, true));
    }
    OpenGate(ready, go, peers);
    OpenGate(addsDone, testsGo, peers);
    int64_t first = INT64_MAX;
    int64_t last = 0;
    double slowestAdds = 0;
    for (auto& child : children) {
        // A peer that did not start, finish in time or exit with 0 counts all its Tests as wrong
        // and adds no latencies.
        if (child == nullptr || child->Wait(300000) != std::optional<uint32_t>(0)) {
            figures.wrong += tests;
            continue;
        }
        const PeerReport r = ParseReport(child->Output());
        figures.wrong += r.wrong;
        if (r.latencies.size() != static_cast<std::size_t>(tests)) {
            figures.wrong += tests;
        }
        figures.latencies.insert(figures.latencies.end(), r.latencies.begin(), r.latencies.end());
        // Peers overlap, so the span runs from the earliest start to the latest end: 100 to 900
        // and 150 to 1000 make 900 ticks.
        first = std::min(first, r.start);
        last = std::max(last, r.end);
        slowestAdds = std::max(slowestAdds, r.addMicros);
        figures.adds += r.adds;
    }
    for (HANDLE h : {ready, go, addsDone, testsGo}) {
        CloseHandle(h);
    }
    figures.ran = true;
    // Without a usable report first is still INT64_MAX, and no time is added.
    if (last > first) {
        figures.testMicros += Microseconds(last - first);
    }
    figures.addMicros += slowestAdds;
}
