// Duplicate list and string table against the standard containers on the same keys.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "bench_keys.h"
#include "dupes/dupe_list.h"

namespace {

constexpr std::size_t ListEntries = 2048;

// Test of known keys on a list that holds 2048 entries (size 4096, so no purge runs):
// the request service hands the list interned handles.
void BM_ListTest(benchmark::State& state) {
    TStringManager strings(sizeof(StringNode), 10);
    CreateDupeLists(strings);
    SubjectList->SetSize(4096);
    std::vector<InternedStr> keys;
    for (const std::string& k : SubjectKeys(ListEntries)) {
        keys.push_back(strings.Intern(k.c_str())->text);
        SubjectList->Add(keys.back(), NaString, 100);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SubjectList->Test(keys[i], NaString, 100, false));
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_ListTest);

// What a served Test costs end to end: intern the received text, then test the list.
void BM_ListInternAndTest(benchmark::State& state) {
    TStringManager strings(sizeof(StringNode), 10);
    CreateDupeLists(strings);
    SubjectList->SetSize(4096);
    std::vector<std::string> keys = SubjectKeys(ListEntries);
    for (const std::string& k : keys) {
        SubjectList->Add(strings.Intern(k.c_str())->text, NaString, 100);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        InternedStr key = strings.Intern(keys[i].c_str())->text;
        benchmark::DoNotOptimize(SubjectList->Test(key, NaString, 100, false));
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_ListInternAndTest);

void BM_SetFind(benchmark::State& state) {
    std::vector<std::string> keys = SubjectKeys(ListEntries);
    std::unordered_set<std::string> set(keys.begin(), keys.end());
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(set.find(keys[i]) != set.end());
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_SetFind);

// Steady-state Add on a full list of size 2048: keys cycle through twice the size, so
// most Adds insert and every 256th purges.
void BM_ListAdd(benchmark::State& state) {
    TStringManager strings(sizeof(StringNode), 10);
    CreateDupeLists(strings);
    std::vector<InternedStr> keys;
    for (const std::string& k : SubjectKeys(2 * ListEntries)) {
        keys.push_back(strings.Intern(k.c_str())->text);
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SubjectList->Add(keys[i], NaString, 100));
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_ListAdd);

void BM_ListInternAndAdd(benchmark::State& state) {
    TStringManager strings(sizeof(StringNode), 10);
    CreateDupeLists(strings);
    std::vector<std::string> keys = SubjectKeys(2 * ListEntries);
    std::size_t i = 0;
    for (auto _ : state) {
        InternedStr key = strings.Intern(keys[i].c_str())->text;
        benchmark::DoNotOptimize(SubjectList->Add(key, NaString, 100));
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_ListInternAndAdd);

// The same bounded window in a set: insert the key, drop the one 2048 inserts back.
void BM_SetInsert(benchmark::State& state) {
    std::vector<std::string> keys = SubjectKeys(2 * ListEntries);
    std::unordered_set<std::string> set;
    std::size_t i = 0;
    for (auto _ : state) {
        set.insert(keys[i]);
        set.erase(keys[(i + ListEntries) % keys.size()]);
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_SetInsert);

// Intern of a known and of a new text with n texts in the table.
void BM_InternKnown(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    TStringManager strings(sizeof(StringNode), 10);
    std::vector<std::string> keys = SubjectKeys(n);
    for (const std::string& k : keys) {
        strings.Intern(k.c_str());
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(strings.Intern(keys[i].c_str()));
        i = (i + 1) % keys.size();
    }
}
BENCHMARK(BM_InternKnown)->Arg(2000)->Arg(100000)->Arg(1000000);

void BM_InternNew(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    TStringManager strings(sizeof(StringNode), 10);
    for (const std::string& k : SubjectKeys(n)) {
        strings.Intern(k.c_str());
    }
    const std::vector<std::string> fresh = SubjectKeys(256, 99);
    std::vector<std::string> batch(fresh.size());
    std::size_t i = 0;
    std::size_t round = 0;
    for (auto _ : state) {
        if (i == 0) {
            state.PauseTiming();
            for (std::size_t j = 0; j < fresh.size(); ++j) {
                strings.Remove(batch[j].c_str(), true);
                batch[j] = "new" + std::to_string(round) + fresh[j];
            }
            ++round;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(strings.Intern(batch[i].c_str()));
        i = (i + 1) % batch.size();
    }
}
BENCHMARK(BM_InternNew)->Arg(2000)->Arg(100000)->Arg(1000000);

// Heap bytes in use (glibc's count, allocator overhead included) that one more list entry
// costs: its node and its interned key.
std::size_t HeapInUse() {
    return mallinfo2().uordblks;
}

void BM_MemoryPerEntry(benchmark::State& state) {
    std::vector<std::string> keys = SubjectKeys(ListEntries);
    double perEntry = 0;
    for (auto _ : state) {
        TStringManager strings(sizeof(StringNode), 10);
        CreateDupeLists(strings);
        SubjectList->SetSize(4096);
        const std::size_t empty = HeapInUse();
        for (const std::string& k : keys) {
            SubjectList->Add(strings.Intern(k.c_str())->text, NaString, 100);
        }
        perEntry = static_cast<double>(HeapInUse() - empty) / static_cast<double>(keys.size());
    }
    state.counters["bytes_per_entry"] = perEntry;
    state.counters["entry_node_bytes"] = sizeof(DupeEntry);
    state.counters["string_node_bytes"] = sizeof(StringNode);
}
BENCHMARK(BM_MemoryPerEntry)->Iterations(1);

}  // namespace
