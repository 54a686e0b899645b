// Memory of a duplicate list against the least that holding its texts takes, in one run:
// a subject list and its string table of n entries kept in their file, settled after ten
// rewrites, against a std::unordered_set<std::string> of the same texts and a flat hash
// set of them (open addressing, the strings in one array), each counted from the heap in
// use (glibc's count, allocator overhead included); and the peak of a rewrite above the
// settled list, from the process's resident high-water mark. The texts are 48 bytes.
//
// Goal: the list at most 1.1x the unordered_set, at 1,000,000 and 5,000,000 entries.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_keys.h"
#include "bench_scratch.h"
#include "dupes/dupe_list.h"
#include "dupes/list_journal_keeper.h"

namespace {

constexpr std::size_t TextBytes = 48;
constexpr int Rewrites = 10;

std::vector<std::string> Texts(std::size_t n) {
    std::vector<std::string> texts = SubjectKeys(n);
    for (std::string& text : texts) {
        text.resize(TextBytes);  // still distinct: each starts with its number
    }
    return texts;
}

std::size_t HeapInUse() {
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
std::size_t StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stoull(line.substr(prefix.size())) * 1024;
        }
    }
    return 0;
}

// Starts the resident high-water mark again from what is resident now.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The floor of a table of texts: open addressing with linear probing over one array of
// strings, a power of two of slots at most 7/8 full.
class FlatTextSet {
  public:
    void Insert(const std::string& text) {
        if ((used + 1) * 8 > slots.size() * 7) {
            Grow();
        }
        Place(std::string(text));
    }

  private:
    void Place(std::string&& text) {
        const std::size_t mask = slots.size() - 1;
        std::size_t at = std::hash<std::string>{}(text)&mask;
        while (!slots[at].empty()) {
            if (slots[at] == text) {
                return;
            }
            at = (at + 1) & mask;
        }
        slots[at] = std::move(text);
        ++used;
    }
    void Grow() {
        std::vector<std::string> old(slots.empty() ? 16 : slots.size() * 2);
        old.swap(slots);
        used = 0;
        for (std::string& text : old) {
            if (!text.empty()) {
                Place(std::move(text));
            }
        }
    }

    std::vector<std::string> slots;
    std::size_t used = 0;
};

double PerText(std::size_t before, std::size_t n) {
    return static_cast<double>(HeapInUse() - before) / static_cast<double>(n);
}

void BM_ListBytesAgainstSets(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> texts = Texts(n);
    double list = 0, listFirst = 0, peak = 0, set = 0, flat = 0;
    for (auto _ : state) {
        const std::size_t before = HeapInUse();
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
        const std::string path = BenchScratchPath("memory_" + std::to_string(n) + ".lst");
        {
            TListJournalKeeper keeper(*SubjectList, path, "Subject", {});
            keeper.Load();
            for (int r = 0; r < Rewrites; ++r) {
                const std::size_t resident = StatusBytes("VmRSS");
                ResetPeak();
                keeper.SaveNow();
                const double rise =
                    static_cast<double>(StatusBytes("VmHWM") - resident) / static_cast<double>(n);
                peak = rise > peak ? rise : peak;
                if (r == 0) {
                    listFirst = PerText(before, n);
                }
            }
            list = PerText(before, n);
        }
        std::filesystem::remove(path);
        delete SubjectList;
        delete FileList;
        SubjectList = FileList = nullptr;
        // The floors after the list, so that the list's resident peak is not hidden by
        // memory they freed (the heap counts in use either way).
        {
            const std::size_t before = HeapInUse();
            std::unordered_set<std::string> floor(texts.begin(), texts.end());
            set = PerText(before, n);
        }
        {
            const std::size_t before = HeapInUse();
            FlatTextSet floor;
            for (const std::string& text : texts) {
                floor.Insert(text);
            }
            flat = PerText(before, n);
        }
    }
    state.counters["list_B"] = list;
    state.counters["list_after_first_rewrite_B"] = listFirst;
    state.counters["rewrite_peak_above_B"] = peak;
    state.counters["unordered_set_B"] = set;
    state.counters["flat_set_B"] = flat;
    state.counters["list_x_set"] = list / set;
    state.counters["list_x_flat"] = list / flat;
    state.SetLabel(list / set <= 1.1 ? "goal met (list <= 1.1x set)"
                                     : "goal MISSED (list <= 1.1x set)");
}
BENCHMARK(BM_ListBytesAgainstSets)
    ->Arg(1000000)
    ->Arg(5000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
