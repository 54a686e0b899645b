// The memory of a duplicate list under Wine: a subject list and its string table of
// ENTRIES entries (48-byte texts) kept in their file, settled after ten rewrites, and the
// peak while they were written, against a std::unordered_set<std::string> of the same
// texts. Each is measured in a process of its own (this program, started with --measure
// list|set ENTRIES), from its working set before and after, so that neither finds the
// other's freed memory to reuse; the peak is the process's peak working set.
//
// The goal (natively, bench/memory_bench.cpp): the list at most 1.1x the set.
//
// usage: harvex_memory_bench [ENTRIES...]   (default 1000000 5000000)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include "dupes/dupe_list.h"
#include "dupes/list_journal_keeper.h"
#include "tests/support/child_process_win.h"
#include "tests/support/temp_dir.h"
#include "util/win32.h"

// After the Win32 headers, which it needs.
#include <psapi.h>

namespace {

constexpr std::size_t TextBytes = 48;
constexpr int Rewrites = 10;

std::vector<std::string> Texts(std::size_t n) {
    std::vector<std::string> texts;
    texts.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string text = std::to_string(i) + " Re: [01/12] holiday photos yEnc \"archive.part";
        text.resize(TextBytes, '_');
        texts.push_back(std::move(text));
    }
    return texts;
}

PROCESS_MEMORY_COUNTERS Counters() {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters;
}

// Builds what is named and prints its working set above the start and its peak above it,
// in bytes.
int Measure(const std::string& what, std::size_t n) {
    const std::vector<std::string> texts = Texts(n);
    const std::size_t start = Counters().WorkingSetSize;
    if (what == "set") {
        std::unordered_set<std::string> set(texts.begin(), texts.end());
        const PROCESS_MEMORY_COUNTERS after = Counters();
        std::printf("settled %zu\npeak %zu\n", after.WorkingSetSize - start,
                    after.PeakWorkingSetSize - start);
        return 0;
    }
    TStringManager strings(sizeof(StringNode), 10);
    CreateDupeLists(strings);
    SubjectList->SetSize(static_cast<int32_t>(2 * n));
    std::vector<InternedStr> posters;
    for (int p = 0; p < 97; ++p) {
        posters.push_back(strings.Intern(("poster " + std::to_string(p)).c_str())->text);
    }
    for (std::size_t k = 0; k < n; ++k) {
        SubjectList->Add(strings.Intern(texts[k].c_str())->text, posters[k % posters.size()],
                         static_cast<int32_t>(100 + k % 400));
    }
    const std::size_t built = Counters().WorkingSetSize - start;
    TempDir dir;
    TListJournalKeeper keeper(*SubjectList, dir / "dupesubj.lst", "Subject", {});
    keeper.Load();
    for (int r = 0; r < Rewrites; ++r) {
        if (keeper.SaveNow()) {
            std::printf("a rewrite failed\n");
            return 1;
        }
    }
    const PROCESS_MEMORY_COUNTERS after = Counters();
    std::printf("built %zu\nsettled %zu\npeak %zu\n", built, after.WorkingSetSize - start,
                after.PeakWorkingSetSize - start);
    return 0;
}

// The figure named key of a measuring process's report, per entry.
double PerEntry(const std::string& report, const std::string& key, std::size_t n) {
    const std::size_t at = report.find(key + " ");
    return at == std::string::npos ? 0
                                   : std::strtod(report.c_str() + at + key.size() + 1, nullptr) /
                                         static_cast<double>(n);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--measure") {
        return Measure(argv[2], std::strtoull(argv[3], nullptr, 10));
    }
    std::vector<std::size_t> counts;
    for (int i = 1; i < argc; ++i) {
        counts.push_back(std::strtoull(argv[i], nullptr, 10));
    }
    if (counts.empty()) {
        counts = {1000000, 5000000};
    }
    const std::string self = ProgramPath("harvex_memory_bench.exe");
    std::printf("bytes an entry, working set, %zu-byte texts; the list after %d rewrites\n",
                TextBytes, Rewrites);
    std::printf("%9s | %9s %9s %9s | %9s | %7s\n", "entries", "list", "built", "peak", "set",
                "list x");
    int failed = 0;
    for (std::size_t n : counts) {
        std::string reports[2];
        const char* kinds[2] = {"list", "set"};
        for (int k = 0; k < 2; ++k) {
            auto child = ChildProcess::Start(
                self, std::string("--measure ") + kinds[k] + " " + std::to_string(n), "", true);
            if (child == nullptr || child->Wait(600000) != std::optional<uint32_t>(0)) {
                std::printf("measuring the %s of %zu did not finish\n", kinds[k], n);
                ++failed;
                continue;
            }
            reports[k] = child->Output();
        }
        const double list = PerEntry(reports[0], "settled", n);
        const double set = PerEntry(reports[1], "settled", n);
        std::printf("%9zu | %9.1f %9.1f %9.1f | %9.1f | %7.2f\n", n, list,
                    PerEntry(reports[0], "built", n), PerEntry(reports[0], "peak", n), set,
                    set > 0 ? list / set : 0);
    }
    return failed == 0 ? 0 : 1;
}
