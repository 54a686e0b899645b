// One peer process of the benchmark: it waits for the start signal, runs its Tests (over
// the bare transport against the floor, or through CoordinatorClient against the
// coordinator), checks every answer and reports its figures on standard output, which the
// parent reads back with ParseReport.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Two gates, each a semaphore the peers signal and an event they wait for, created by the
// parent: the first once a peer is connected; the second once its Adds were served, so
// that no peer's measured Tests queue behind another's Adds.
struct Gate {
    const char* readyName;
    const char* goName;
};
inline constexpr Gate StartGate = {"HarvexBenchReady", "HarvexBenchGo"};
inline constexpr Gate TestGate = {"HarvexBenchAddsDone", "HarvexBenchTestsGo"};
// Tests each peer makes before it starts measuring.
inline constexpr int WarmUp = 20;

struct PeerReport {
    int wrong = 0;         // answers that were not the expected ones
    int64_t start = 0;     // counter ticks at the first measured Test
    int64_t end = 0;       // and after the last
    double addMicros = 0;  // client only: until all its Adds were served
    int adds = 0;
    std::vector<double> latencies;  // of each measured Test, microseconds
};

// Runs one peer, mode "minimal", "client" or "renewing" (a client whose Tests renew
// what they find), and prints its report; returns the exit code.
int RunPeer(const std::string& mode, int peer, int tests);

// The report a peer printed.
PeerReport ParseReport(const std::string& text);

// A flooder's report, printed when it stops: how many records it wrote in how many
// seconds; and that report read back as records a second (0 when it wrote none).
void PrintFloodReport(long written, double seconds);
double FloodRate(const std::string& report);
