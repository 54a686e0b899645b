// Duplicate list and string table against the standard containers on the same keys, at
// the default list size and far beyond it.
//
// Queries are taken in batches: between batches (not timed) the next keys are gathered
// in a scattered order into a small buffer, as a served request brings its text in the
// record it just read. Timing the gathering would measure the benchmark's own key vector.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_keys.h"
#include "dupes/dupe_list.h"

namespace {

constexpr std::size_t BatchSize = 1024;

// Runs op on each timed iteration's query. The queries are copied from source in a
// scattered order, BatchSize at a time, while the timer is paused.
template <typename T, typename Op>
void RunBatched(benchmark::State& state, const std::vector<T>& source, Op op) {
    std::vector<T> batch(BatchSize);
    std::size_t next = 0;
    std::size_t i = BatchSize;
    for (auto _ : state) {
        if (i == BatchSize) {
            state.PauseTiming();
            for (T& query : batch) {
                query = source[next];
                next = NextScattered(next, source.size());
            }
            i = 0;
            state.ResumeTiming();
        }
        op(batch[i]);
        ++i;
    }
}

// A string table holding n texts, kept from one benchmark to the next of the same n
// (building ten million texts takes a while).
struct FilledTable {
    std::size_t n = 0;
    std::vector<std::string> keys;
    std::unique_ptr<TStringManager> strings;
};

FilledTable& TableOf(std::size_t n) {
    static FilledTable table;
    if (table.n != n) {
        table.strings.reset();
        table.keys = SubjectKeys(n);
        table.strings = std::make_unique<TStringManager>(sizeof(StringNode), 10);
        for (const std::string& k : table.keys) {
            table.strings->Intern(k.c_str());
        }
        table.n = n;
    }
    return table;
}

// Intern of a known text with n texts in the table.
void BM_InternKnown(benchmark::State& state) {
    FilledTable& table = TableOf(static_cast<std::size_t>(state.range(0)));
    RunBatched(state, table.keys, [&](const std::string& key) {
        benchmark::DoNotOptimize(table.strings->Intern(key.c_str()));
    });
}
BENCHMARK(BM_InternKnown)->Arg(10000)->Arg(1000000)->Arg(10000000);

// Intern of a new text with n texts in the table: each batch of new texts is removed again
// before the next, so the table stays at n.
void BM_InternNew(benchmark::State& state) {
    FilledTable& table = TableOf(static_cast<std::size_t>(state.range(0)));
    const std::vector<std::string> fresh = SubjectKeys(BatchSize, 99);
    std::vector<std::string> batch(BatchSize);
    std::size_t i = BatchSize;
    std::size_t round = 0;
    for (auto _ : state) {
        if (i == BatchSize) {
            state.PauseTiming();
            for (std::size_t j = 0; j < BatchSize; ++j) {
                table.strings->Remove(batch[j].c_str(), true);
                batch[j] = "new" + std::to_string(round) + fresh[j];
            }
            ++round;
            i = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(table.strings->Intern(batch[i].c_str()));
        ++i;
    }
    for (std::size_t j = 0; j < i; ++j) {  // after the timed loop
        table.strings->Remove(batch[j].c_str(), true);
    }
}
BENCHMARK(BM_InternNew)->Arg(10000)->Arg(1000000)->Arg(10000000);

// The one Intern that doubles a table of n texts (n a power of two), against an ordinary
// Intern right after it.
void BM_InternThatDoubles(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> keys = SubjectKeys(n + 1);
    for (auto _ : state) {
        TStringManager strings(sizeof(StringNode), 10);
        for (std::size_t k = 0; k < n; ++k) {
            strings.Intern(keys[k].c_str());
        }
        const auto t0 = std::chrono::steady_clock::now();
        strings.Intern(keys[n].c_str());
        const auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        state.counters["buckets_after"] = strings.BucketCount();
    }
}
BENCHMARK(BM_InternThatDoubles)
    ->Arg(1 << 20)
    ->Arg(1 << 23)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A list of n entries on its own string table; its size leaves room for n more stamps, so
// a Test never purges.
struct FilledList {
    TStringManager strings{sizeof(StringNode), 10};
    std::vector<InternedStr> keys;

    explicit FilledList(std::size_t n, std::size_t keyCount) {
        CreateDupeLists(strings);
        SubjectList->SetSize(static_cast<int32_t>(2 * n));
        for (const std::string& k : SubjectKeys(keyCount)) {
            keys.push_back(strings.Intern(k.c_str())->text);
        }
        for (std::size_t k = 0; k < n; ++k) {
            SubjectList->Add(keys[k], NaString, 100);
        }
    }
};

// Test of known keys on a list of n entries: the request service hands it handles.
void BM_ListTest(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    FilledList list(n, n);
    RunBatched(state, list.keys, [&](InternedStr key) {
        benchmark::DoNotOptimize(SubjectList->Test(key, NaString, 100, false));
    });
}
BENCHMARK(BM_ListTest)->Arg(2048)->Arg(1000000);

void BM_SetFind(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> keys = SubjectKeys(n);
    std::unordered_set<std::string> set(keys.begin(), keys.end());
    RunBatched(state, keys, [&](const std::string& key) {
        benchmark::DoNotOptimize(set.find(key) != set.end());
    });
}
// The same sizes as the string table's: a set's lookups slow down alike once its nodes
// and texts no longer fit the caches.
BENCHMARK(BM_SetFind)->Arg(2048)->Arg(10000)->Arg(1000000)->Arg(10000000);

// What a served Test costs end to end at the default size: intern the received text, then
// test the list.
void BM_ListInternAndTest(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    TStringManager strings(sizeof(StringNode), 10);
    CreateDupeLists(strings);
    SubjectList->SetSize(static_cast<int32_t>(2 * n));
    const std::vector<std::string> keys = SubjectKeys(n);
    for (const std::string& k : keys) {
        SubjectList->Add(strings.Intern(k.c_str())->text, NaString, 100);
    }
    RunBatched(state, keys, [&](const std::string& text) {
        InternedStr key = strings.Intern(text.c_str())->text;
        benchmark::DoNotOptimize(SubjectList->Test(key, NaString, 100, false));
    });
}
BENCHMARK(BM_ListInternAndTest)->Arg(2048)->Arg(1000000);

// Steady-state Add on a full list of size n: keys cycle through 2n, so most Adds insert
// and every n/8-th purges.
void BM_ListAdd(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    FilledList list(0, 2 * n);
    SubjectList->SetSize(static_cast<int32_t>(n));
    for (std::size_t k = 0; k < n; ++k) {
        SubjectList->Add(list.keys[k], NaString, 100);
    }
    std::size_t i = n;
    for (auto _ : state) {
        benchmark::DoNotOptimize(SubjectList->Add(list.keys[i], NaString, 100));
        i = i + 1 == list.keys.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_ListAdd)->Arg(2048)->Arg(1000000);

// The same bounded window in a set: insert the key, drop the one n inserts back.
void BM_SetInsert(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> keys = SubjectKeys(2 * n);
    std::unordered_set<std::string> set(keys.begin(), keys.begin() + static_cast<long>(n));
    std::size_t i = n;
    for (auto _ : state) {
        set.insert(keys[i]);
        set.erase(keys[(i + n) % keys.size()]);
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_SetInsert)->Arg(2048)->Arg(1000000);

void BM_ListInternAndAdd(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    TStringManager strings(sizeof(StringNode), 10);
    CreateDupeLists(strings);
    SubjectList->SetSize(static_cast<int32_t>(n));
    const std::vector<std::string> keys = SubjectKeys(2 * n);
    std::size_t i = 0;
    for (auto _ : state) {
        InternedStr key = strings.Intern(keys[i].c_str())->text;
        benchmark::DoNotOptimize(SubjectList->Add(key, NaString, 100));
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_ListInternAndAdd)->Arg(2048);

// A sweep of the coordinator's string table as it comes due: both lists full at the default
// size (their keys and posters held), and as many texts again that nothing holds. The time
// per freed text is what a sweep adds to each new text a request brings.
void BM_SweepWhenDue(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> keys = SubjectKeys(4 * n);
    std::size_t freed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TStringManager strings(sizeof(StringNode), 10);
        CreateDupeLists(strings);
        SubjectList->SetSize(static_cast<int32_t>(2 * n));
        FileList->SetSize(static_cast<int32_t>(2 * n));
        for (std::size_t k = 0; k < 4 * n; ++k) {
            InternedStr text = strings.Intern(keys[k].c_str())->text;
            if (k < n) {
                SubjectList->Add(text, NaString, 100);
            } else if (k < 2 * n) {
                FileList->Add(text, NaString, 100);
            }
        }
        state.ResumeTiming();
        freed = strings.Sweep();
    }
    state.counters["freed"] = static_cast<double>(freed);
    state.counters["per_freed_text_ns"] = benchmark::Counter(
        static_cast<double>(freed),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SweepWhenDue)->Arg(2048)->Unit(benchmark::kMicrosecond);

// Heap bytes in use (glibc's count, allocator overhead included).
std::size_t HeapInUse() {
    const auto info = mallinfo2();
    return info.uordblks + info.hblkhd;  // small blocks and mapped ones (large arrays)
}

// What one more list entry costs, its node and its interned key, counted from a list and
// a string table that exist already (the first 1024 buckets of each come with them).
void BM_MemoryPerEntry(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> keys = SubjectKeys(n);
    double perEntry = 0;
    for (auto _ : state) {
        TStringManager strings(sizeof(StringNode), 10);
        CreateDupeLists(strings);
        SubjectList->SetSize(static_cast<int32_t>(2 * n));
        const std::size_t empty = HeapInUse();
        for (const std::string& k : keys) {
            SubjectList->Add(strings.Intern(k.c_str())->text, NaString, 100);
        }
        perEntry = static_cast<double>(HeapInUse() - empty) / static_cast<double>(n);
    }
    state.counters["bytes_per_entry"] = perEntry;
    state.counters["entry_node_bytes"] = sizeof(DupeEntry);
    state.counters["string_node_bytes"] = sizeof(StringNode);
}
BENCHMARK(BM_MemoryPerEntry)->Arg(2048)->Arg(1000000)->Iterations(1);

// What one more interned text costs, counted from a table that exists already.
void BM_MemoryPerText(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> keys = SubjectKeys(n);
    double perText = 0;
    for (auto _ : state) {
        TStringManager strings(sizeof(StringNode), 10);
        const std::size_t empty = HeapInUse();
        for (const std::string& k : keys) {
            strings.Intern(k.c_str());
        }
        perText = static_cast<double>(HeapInUse() - empty) / static_cast<double>(n);
    }
    state.counters["bytes_per_text"] = perText;
}
BENCHMARK(BM_MemoryPerText)->Arg(10000)->Arg(1000000)->Iterations(1);

}  // namespace
