// Loading and saving list files against plain fgets and a pre-sized unordered_map load.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "bench_keys.h"
#include "bench_scratch.h"
#include "dupes/list_file.h"

namespace {

// The parts of a line that BM_MapLoad stores under its subject key.
struct MapEntry {
    int32_t stamp;
    std::string from;
    int32_t lines;
};

// A list file of n long-form lines, written once per size.
std::string ListFileOf(std::size_t n) {
    const std::string path = BenchScratchPath("list_" + std::to_string(n) + ".lst");
    // The scratch folder belongs to this process, so a file found here was written by an earlier
    // call with the same n.
    if (!std::filesystem::exists(path)) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::size_t i = 0;
        for (const std::string& key : SubjectKeys(n)) {
            // Stamps rise from 1 to n. For i = 500 the line has stamp 501, poster 15 (500 % 97)
            // and line count 200 (100 + 500 % 400).
            std::fprintf(f, "%zu Poster %zu ## %s ## %zu\r\n", i + 1, i % 97, key.c_str(),
                         100 + i % 400);
            ++i;
        }
        std::fclose(f);
    }
    return path;
}

void BM_LoadList(benchmark::State& state) {
    const std::string path = ListFileOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // The string table and the lists are built anew inside the timed loop, so their set-up
        // counts towards the load time.
        TStringManager strings(sizeof(StringNode), 10);
        CreateDupeLists(strings);
        LoadList(*SubjectList, path);
        benchmark::DoNotOptimize(SubjectList->ageCounter);
    }
}
BENCHMARK(BM_LoadList)->Arg(2048)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_FgetsOnly(benchmark::State& state) {
    const std::string path = ListFileOf(static_cast<std::size_t>(state.range(0)));
    // The longest line ListFileOf writes at these sizes is about 110 bytes, so each fgets takes
    // one whole line.
    char line[528];
    for (auto _ : state) {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        std::size_t lines = 0;
        while (std::fgets(line, sizeof line, f) != nullptr) {
            ++lines;
        }
        std::fclose(f);
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(BM_FgetsOnly)->Arg(2048)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_MapLoad(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::string path = ListFileOf(n);
    char line[528];
    for (auto _ : state) {
        std::unordered_map<std::string, MapEntry> map;
        // Room for all n keys up front keeps rehashing out of the timing.
        map.reserve(n);
        std::FILE* f = std::fopen(path.c_str(), "rb");
        while (std::fgets(line, sizeof line, f) != nullptr) {
            char* rest = nullptr;
            // strtol leaves rest at the space before the poster, which is why the poster is taken
            // from rest + 1.
            long stamp = std::strtol(line, &rest, 10);
            char* sep1 = std::strstr(rest, " ## ");
            // The 4 is the length of " ## ", so the search goes on from the first character of the
            // key. No generated key contains that separator.
            char* sep2 = sep1 != nullptr ? std::strstr(sep1 + 4, " ## ") : nullptr;
            // A line without both separators is skipped.
            if (sep2 == nullptr) {
                continue;
            }
            // For "1 Poster 0 ## 0 ... ## 100" the key is the text between the separators, the
            // stamp 1, the poster "Poster 0" and the line count 100; atoi stops at the carriage
            // return.
            map.emplace(std::string(sep1 + 4, sep2),
                        MapEntry{static_cast<int32_t>(stamp), std::string(rest + 1, sep1),
                                 static_cast<int32_t>(std::atoi(sep2 + 4))});
        }
        std::fclose(f);
        benchmark::DoNotOptimize(map.size());
    }
}
BENCHMARK(BM_MapLoad)->Arg(2048)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_SaveList(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    TStringManager strings(sizeof(StringNode), 10);
    CreateDupeLists(strings);
    // The load happens once, outside the timed loop, so only saving is measured.
    LoadList(*SubjectList, ListFileOf(n));
    // A separate output name keeps the input file intact for the other benchmarks that share it.
    const std::string out = ListFileOf(n) + ".out";
    for (auto _ : state) {
        benchmark::DoNotOptimize(SaveList(*SubjectList, out).has_value());
    }
    std::remove(out.c_str());
}
BENCHMARK(BM_SaveList)->Arg(2048)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// Writing the same bytes with fputs, line by line, into a fresh file.
void BM_FputsSame(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::string in = ListFileOf(n);
    std::vector<std::string> lines;
    char line[528];
    std::FILE* f = std::fopen(in.c_str(), "rb");
    // Binary mode and fgets both keep the "\r\n", so fputs later writes back exactly the bytes
    // read.
    while (std::fgets(line, sizeof line, f) != nullptr) {
        lines.emplace_back(line);
    }
    std::fclose(f);
    const std::string out = in + ".plain";
    for (auto _ : state) {
        std::FILE* o = std::fopen(out.c_str(), "wb");
        for (const std::string& l : lines) {
            std::fputs(l.c_str(), o);
        }
        // Closing inside the loop makes the flush of the stream's last buffered bytes part of the
        // measured time.
        std::fclose(o);
    }
    std::remove(out.c_str());
}
BENCHMARK(BM_FputsSame)->Arg(2048)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
