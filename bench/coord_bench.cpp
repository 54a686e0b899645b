// What the coordinator's own serving costs per Add, natively: a pass over Add requests
// into a subject list of a million entries kept in its file (its journal written at the
// end of each pass, its rewrites taken as they come due), as a flood of Adds from another
// process brings them. The floor beside it is the least any table does with a new text:
// a std::unordered_set<std::string> of as many texts taking it in (and dropping one as
// old, to stay at its size).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench_keys.h"
#include "bench_scratch.h"
#include "coord/coord_service.h"
#include "dupes/dupe_list.h"
#include "dupes/dupe_settings.h"
#include "protocol/records.h"
#include "tests/coord/coord_stand_ins.h"

namespace {

// The request slot as a flood fills it: the same records over and over, handed out as a
// mailslot read hands them (copied into the reader's buffer).
class FloodedSlots final : public MailslotReader {
  public:
    explicit FloodedSlots(std::vector<DupeRequest> records) : records(std::move(records)) {}

    bool Holds(Slot) const override { return true; }
    std::optional<std::size_t> Read(Slot slot, uint8_t* buffer, std::size_t capacity) override {
        if (slot != Slot::Requests || left == 0 || capacity < sizeof(DupeRequest)) {
            return std::nullopt;
        }
        --left;
        std::memcpy(buffer, &records[next], sizeof(DupeRequest));
        next = next + 1 == records.size() ? 0 : next + 1;
        return sizeof(DupeRequest);
    }
    // The next pass finds this many records waiting.
    void Refill(std::size_t count) { left = count; }

  private:
    std::vector<DupeRequest> records;
    std::size_t next = 0;
    std::size_t left = 0;
};

DupeRequest AddOf(const std::string& subject) {
    DupeRequest r{};
    SetFieldText(r.nameText, subject);
    SetFieldText(r.subjectText, subject);
    SetFieldText(r.fromText, "poster@example.org");
    r.info.lines = 120;
    r.processId = 4242;
    r.renew = 1;
    r.listKind = static_cast<int32_t>(ListKind::Subject);
    r.op = static_cast<int32_t>(DupeOp::Add);
    return r;
}

// Passes of Add requests of new subjects into a subject list of n entries kept in its
// file; time per Add.
void BM_CoordAddPassKeptList(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> keys = SubjectKeys(n + 1000000);
    cfg::dupe::save = 1;
    cfg::dupe::count = static_cast<int32_t>(4 * n + 4000000);
    TStringManager strings(sizeof(StringNode), 10);
    CreateDupeLists(strings);
    for (std::size_t k = 0; k < n; ++k) {
        SubjectList->Add(strings.Intern(keys[k].c_str())->text, NaString, 100);
    }
    strings.CountAsKept(strings.NodeCount());  // as a list loaded from its file is counted
    std::vector<DupeRequest> adds;
    for (std::size_t k = n; k < keys.size(); ++k) {
        adds.push_back(AddOf(keys[k]));
    }
    StandInHost host;
    FloodedSlots slots(std::move(adds));
    const std::string dir = BenchScratchPath("coord_add_" + std::to_string(n));
    std::filesystem::create_directories(dir);
    {
        TCoordService service(host, slots, strings, dir + "/dupesubj.lst", dir + "/dupefile.lst",
                              dir + "/news.log");
        service.Requests().LoadLists();
        service.ServiceMailslots();  // the rewrite of the list loaded before starts
        std::size_t served = 0;
        for (auto _ : state) {
            slots.Refill(TCoordService::PassBudget);
            service.ServiceMailslots();
            served += TCoordService::PassBudget;
        }
        state.SetItemsProcessed(static_cast<int64_t>(served));
        state.counters["us_per_add"] =
            benchmark::Counter(static_cast<double>(served) / 1e6,
                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
    delete SubjectList;
    delete FileList;
    SubjectList = FileList = nullptr;
    cfg::dupe::save = 0;
    cfg::dupe::count = 2048;
}
BENCHMARK(BM_CoordAddPassKeptList)->Arg(1000000)->Unit(benchmark::kMicrosecond)->MinTime(3);

// The floor: a set of n texts taking in a new one and dropping the oldest.
void BM_CoordAddFloorSet(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> keys = SubjectKeys(2 * n);
    std::unordered_set<std::string> set(keys.begin(), keys.begin() + static_cast<long>(n));
    std::size_t i = n;
    for (auto _ : state) {
        set.insert(keys[i]);
        set.erase(keys[(i + n) % keys.size()]);
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CoordAddFloorSet)->Arg(1000000);

}  // namespace
