// The list journal under Wine, each figure against its baseline in the same run:
// - flood: a peer's Test round trip while another process Adds new subjects as fast as it
//   can into a subject list of ENTRIES (1,000,000) kept in its file (every 101st Add asks a
//   rewrite of the file, written on a thread of its own), against the same with the save
//   setting off, in five rounds of each. Targets: p99 <= 50 ms and <= 1.25x the p99 with
//   the save setting off.
// - quiet: a peer's Test round trip (the Tests renew what they find, so each hit is a
//   journal record) on a small list, save setting on against off, in ten rounds of each.
//   Target: median <= 1.1x. The flood's median (save on) against this quiet median (save
//   on): target <= 2x.
// - start-up: from starting the coordinator to the first right answer, on a list file of
//   ENTRIES entries and a journal of ENTRIES / 10 records, against a pre-sized
//   std::unordered_map reading the same lines (the list file and one line a record).
//   Target: <= 3x.
//
// usage: harvex_journal_bench [ENTRIES [TESTS]]   (defaults 1000000 and 2000; the peer and
//        the flooder are this program, started with --peer renewing 0 TESTS and --flood)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>

#include "bench/wine/bench_clock_win.h"
#include "bench/wine/bench_peer_win.h"
#include "bench/wine/bench_round_win.h"
#include "dupes/dupe_list.h"
#include "dupes/line_reader.h"
#include "dupes/list_file.h"
#include "dupes/list_journal_keeper.h"
#include "protocol/coordinator_transport.h"
#include "protocol/records.h"
#include "settings/profile_win.h"
#include "settings/settings_file.h"
#include "tests/support/child_process_win.h"
#include "tests/support/coordinator_process_win.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_records.h"
#include "util/win32.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* StopEvent = "HarvexJournalFloodStop";
constexpr int FloodRounds = 5;   // each side
constexpr int QuietRounds = 10;  // each side: a round is short, and rounds differ

std::string Subject(long n) {
    return "Some posted subject number " + std::to_string(n) + " - part (" +
           std::to_string(n % 50 + 1) + "/50)";
}

// Adds new subjects to the subject list until the stop event is set.
int RunFlooder() {
    auto transport = MakeSystemTransport();
    HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, StopEvent);
    if (stop == nullptr || !transport->FindCoordinator() || !transport->OpenSlot(CoordSlot::Dupe)) {
        PrintFloodReport(0, 0);
        return 1;
    }
    const int64_t start = Now();
    long written = 0;
    while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) {
        for (int i = 0; i < 64; ++i, ++written) {
            const DupeRequest add = Request(DupeOp::Add, ListKind::Subject, transport->ProcessId(),
                                            Subject(50000000 + written));
            transport->Write(CoordSlot::Dupe, &add, sizeof add, LookupWaitMs);
        }
    }
    PrintFloodReport(written, Microseconds(Now() - start) / 1e6);
    CloseHandle(stop);
    return 0;
}

void WriteSettings(bool save, long count) {
    fs::remove(ProfileFilePath(SettingsFileName()));
    WritePrivateProfileStringA("dupe", "save", save ? "1" : "0", SettingsFileName());
    WritePrivateProfileStringA("dupe", "count", std::to_string(count).c_str(), SettingsFileName());
}

// A list file of entries subjects at path.
void WriteListFile(const std::string& path, long entries) {
    TStringManager strings(sizeof(StringNode), 10);
    CreateDupeLists(strings);
    SubjectList->SetSize(static_cast<int32_t>(entries * 2));
    for (long n = 0; n < entries; ++n) {
        SubjectList->AddText(Subject(n).c_str(), "n/a", -1);
    }
    SaveList(*SubjectList, path);
}

// The flood round: Tests of a peer while another process Adds.
bool FloodRound(const std::string& self, const std::string& listFile, bool save, int tests,
                Figures& figures, double& rate) {
    TempDir home;
    fs::copy_file(listFile, home / SubjectListFileName);
    WriteSettings(save, 4000000);
    auto coord = CoordinatorProcess::Start(home.Path(), 120000);
    if (coord == nullptr) {
        return false;
    }
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, StopEvent);
    auto flooder = ChildProcess::Start(self, "--flood", home.Path(), true);
    Sleep(500);  // the slot is full and the rewrites under way before the peer starts
    RunRound(self, "renewing", 1, tests, home.Path(), figures);
    SetEvent(stop);
    if (flooder != nullptr && flooder->Wait(30000)) {
        rate = FloodRate(flooder->Output());
    }
    CloseHandle(stop);
    coord->Kill();
    return true;
}

bool QuietRound(const std::string& self, bool save, int tests, Figures& figures) {
    TempDir home;
    WriteSettings(save, 2048);
    auto coord = CoordinatorProcess::Start(home.Path());
    if (coord == nullptr) {
        return false;
    }
    RunRound(self, "renewing", 1, tests, home.Path(), figures);
    coord->Kill();
    return true;
}

// Start-up: the list file and a journal of records changes made by a keeper that was
// then dropped as a kill would drop it (what it flushed stays), then the time from the
// start of the coordinator to its first right answer.
double StartUpMicros(const std::string& listFile, long records, const std::string& linesOut) {
    TempDir home;
    const std::string listPath = home / SubjectListFileName;
    fs::copy_file(listFile, listPath);
    std::ofstream lines(linesOut, std::ios::binary);
    {
        TStringManager strings(sizeof(StringNode), 10);
        CreateDupeLists(strings);
        SubjectList->SetSize(4000000);
        TListJournalKeeper keeper(*SubjectList, listPath, "Subject", {});
        keeper.Load();
        for (long r = 0; r < records; ++r) {
            const std::string subject = Subject(90000000 + r);
            SubjectList->AddText(subject.c_str(), "n/a", -1);
            lines << "1 " << subject << "\r\n";
            if (r % 1000 == 999) {
                keeper.EndPass();
            }
        }
        keeper.EndPass();
    }
    lines.close();
    WriteSettings(true, 4000000);
    const int64_t start = Now();
    auto coord = CoordinatorProcess::Start(home.Path(), 120000);
    if (coord == nullptr) {
        return -1;
    }
    auto transport = MakeSystemTransport();
    if (!transport->FindCoordinator() || !transport->OpenSlot(CoordSlot::Dupe)) {
        return -1;
    }
    DupeRequest test = Request(DupeOp::Test, ListKind::Subject, transport->ProcessId(),
                               Subject(90000000 + records - 1));
    test.renew = 0;
    transport->Write(CoordSlot::Dupe, &test, sizeof test, LookupWaitMs);
    const bool right = transport->SendLookup(transport->ProcessId(), LookupWaitMs) == 1;
    const double micros = Microseconds(Now() - start);
    coord->Kill();
    return right ? micros : -1;
}

// The baseline: a pre-sized std::unordered_map reading the same lines.
double MapMicros(const std::vector<std::string>& files, long lines) {
    const int64_t start = Now();
    std::unordered_map<std::string, int32_t> map;
    map.reserve(static_cast<std::size_t>(lines));
    std::string line;
    for (const std::string& path : files) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            return -1;
        }
        LineReader reader(file, MaxListLine);
        while (reader.Next(line)) {
            const std::size_t blank = line.find(' ');
            map.emplace(line.substr(blank + 1), std::atoi(line.c_str()));
        }
        std::fclose(file);
    }
    const double micros = Microseconds(Now() - start);
    return map.size() >= static_cast<std::size_t>(lines) ? micros : -1;
}

int RunBenchmark(long entries, int tests) {
    const std::string self = ProgramPath("harvex_journal_bench.exe");
    TempDir work;
    const std::string listFile = work / "big.lst";
    const int64_t made = Now();
    WriteListFile(listFile, entries);
    std::printf("list file of %ld entries made in %.1f s (%.0f MB)\n", entries,
                Microseconds(Now() - made) / 1e6, fs::file_size(listFile) / 1e6);
    bool met = true;
    int wrong = 0;

    // Rounds alternate, so that a slower spell of the machine falls on both sides.
    Figures flood[2];
    double rate[2] = {};
    for (int round = 0; round < FloodRounds; ++round) {
        for (int save : {0, 1}) {
            double roundRate = 0;
            if (!FloodRound(self, listFile, save == 1, tests, flood[save], roundRate)) {
                std::printf("the coordinator did not come up (is one running?)\n");
                return 1;
            }
            rate[save] += roundRate / FloodRounds;
        }
    }
    wrong += flood[0].wrong + flood[1].wrong;
    const double floodRatio = flood[1].P99() / flood[0].P99();
    const bool floodMet = flood[1].P99() <= 50000 && floodRatio <= 1.25;
    met = met && floodMet;
    std::printf(
        "\nTest round trip while another process Adds into a list of %ld entries, %d rounds of %d "
        "Tests, microseconds\n",
        entries, FloodRounds, tests);
    std::printf("%-9s | %9s %9s %9s | %12s\n", "save", "median", "p99", "max", "adds/s");
    for (int save : {0, 1}) {
        std::printf("%-9s | %9.1f %9.1f %9.1f | %12.0f\n", save ? "on" : "off",
                    flood[save].Median(), flood[save].P99(), flood[save].Max(), rate[save]);
    }
    std::printf("target p99 <= 50 ms and <= 1.25x off: p99 %.1f ms, %.2fx: %s\n",
                flood[1].P99() / 1000, floodRatio, floodMet ? "ok" : "MISSED");

    Figures quiet[2];
    for (int round = 0; round < QuietRounds; ++round) {
        for (int save : {0, 1}) {
            QuietRound(self, save == 1, tests, quiet[save]);
        }
    }
    wrong += quiet[0].wrong + quiet[1].wrong;
    const double quietRatio = quiet[1].Median() / quiet[0].Median();
    const bool quietMet = quietRatio <= 1.1;
    met = met && quietMet;
    std::printf("\nquiet Test round trip (renewing), %d rounds of %d, microseconds\n", QuietRounds,
                tests);
    std::printf("%-9s | %9s %9s\n", "save", "median", "p99");
    for (int save : {0, 1}) {
        std::printf("%-9s | %9.1f %9.1f\n", save ? "on" : "off", quiet[save].Median(),
                    quiet[save].P99());
    }
    std::printf("target median on <= 1.1x off: %.3fx: %s\n", quietRatio,
                quietMet ? "ok" : "MISSED");
    const double floodOverQuiet = flood[1].Median() / quiet[1].Median();
    const bool floodOverQuietMet = floodOverQuiet <= 2;
    met = met && floodOverQuietMet;
    std::printf(
        "the Test's median under the Add flood against its quiet median, save on: %.1f against "
        "%.1f us, %.2fx (target <= 2x): %s\n",
        flood[1].Median(), quiet[1].Median(), floodOverQuiet, floodOverQuietMet ? "ok" : "MISSED");

    const long records = entries / 10;
    const std::string journalLines = work / "journal lines.txt";
    const double startUp = StartUpMicros(listFile, records, journalLines);
    const double map = MapMicros({listFile, journalLines}, entries + records);
    const double startRatio = startUp / map;
    const bool startMet = startUp > 0 && map > 0 && startRatio <= 3;
    met = met && startMet;
    std::printf(
        "\nstart-up to the first right answer, %ld entries and %ld journal records: "
        "%.0f ms; a pre-sized std::unordered_map reading the same lines: %.0f ms; "
        "%.2fx (target <= 3x): %s\n",
        entries, records, startUp / 1000, map / 1000, startRatio, startMet ? "ok" : "MISSED");

    fs::remove(ProfileFilePath(SettingsFileName()));
    std::printf("\nwrong answers: %d; targets: %s\n", wrong, met ? "ok" : "MISSED");
    return wrong == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--flood") {
        return RunFlooder();
    }
    if (argc == 5 && std::string(argv[1]) == "--peer") {
        return RunPeer(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    }
    const long entries = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int tests = argc > 2 ? std::atoi(argv[2]) : 2000;
    if (argc > 3 || entries < 10 || tests < 2) {
        std::fprintf(stderr, "usage: harvex_journal_bench [ENTRIES [TESTS]]\n");
        return 2;
    }
    return RunBenchmark(entries, tests);
}
