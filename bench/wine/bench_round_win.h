// One round of the Wine benchmarks: peer processes started together through the two
// gates of bench_peer_win.h, their reports pooled into figures.
#pragma once

#include <string>
#include <vector>

// What the rounds of one kind measured, pooled over the repeats.
struct Figures {
    bool ran = false;
    int wrong = 0;
    std::vector<double> latencies;
    double testMicros = 0;  // wall time of the measured Tests, summed over rounds
    int adds = 0;
    double addMicros = 0;  // wall time until the Adds were served, summed over rounds

    double Median() { return Quantile(0.5); }
    double P99() { return Quantile(0.99); }
    double Max() { return Quantile(1.0); }
    double TestsPerSecond() const;
    double AddsPerSecond() const { return addMicros > 0 ? adds * 1e6 / addMicros : 0; }

  private:
    double Quantile(double q);
};

// Starts peers processes of program (a benchmark that runs RunPeer for "--peer MODE INDEX
// TESTS"), lets them through the gates together and adds what they report to figures.
void RunRound(const std::string& program, const std::string& mode, int peers, int tests,
              const std::string& workDir, Figures& figures);
