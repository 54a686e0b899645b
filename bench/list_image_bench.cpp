// What a rewrite of a list file costs the window's thread (the snapshot, TListImage) and
// what it costs the thread that writes it, against SaveList writing the same list whole.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_keys.h"
#include "bench_scratch.h"
#include "dupes/list_file.h"
#include "dupes/list_image.h"

namespace {

// A subject list of n entries with posters and line counts.
void FillList(TStringManager& strings, std::size_t n) {
    CreateDupeLists(strings);
    SubjectList->SetSize(static_cast<int32_t>(n * 2));
    std::size_t i = 0;
    for (const std::string& key : SubjectKeys(n)) {
        SubjectList->AddText(key.c_str(), ("Poster " + std::to_string(i % 97)).c_str(),
                             static_cast<int32_t>(100 + i % 400));
        ++i;
    }
}

void BM_ListImageSnapshot(benchmark::State& state) {
    TStringManager strings(sizeof(StringNode), 10);
    FillList(strings, static_cast<std::size_t>(state.range(0)));
    ListImageStorage storage;
    for (auto _ : state) {
        TListImage image(*SubjectList, std::move(storage));
        benchmark::DoNotOptimize(image.Slots().data());
        storage = image.TakeStorage();
    }
}
BENCHMARK(BM_ListImageSnapshot)->Arg(2048)->Arg(1000000)->Unit(benchmark::kMicrosecond);

void BM_ListImageWrite(benchmark::State& state) {
    TStringManager strings(sizeof(StringNode), 10);
    FillList(strings, static_cast<std::size_t>(state.range(0)));
    const std::string path = BenchScratchPath("image.lst");
    TListImage image(*SubjectList);
    for (auto _ : state) {
        ListImageWritten written;
        benchmark::DoNotOptimize(WriteListImage(image, path, written));
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_ListImageWrite)->Arg(2048)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
