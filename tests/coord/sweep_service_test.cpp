// The coordinator's string table swept after every request against one never swept, over
// one long mixed sequence of Adds, Tests (collected, left waiting, renewing or not),
// Advises, hellos and log lines from several processes: every answer, trace line, counter,
// list entry and saved file must be the same, and the swept table must hold no more than
// what the lists, answers and advice refer to.
//
// This is what catches a holder of handles that the sweep does not know of: its texts are
// freed after the very request that made them, so its next use reads freed memory (which
// AddressSanitizer reports in the native build) or compares unequal to the same text
// interned again, and the answers part from the run that never sweeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "coord/coord_service.h"
#include "dupes/dupe_list.h"
#include "dupes/dupe_settings.h"
#include "dupes/list_file.h"
#include "tests/coord/coord_stand_ins.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_records.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    std::vector<std::string> seen;  // everything the peers and the window were told
    std::size_t textsLeft = 0;
    std::size_t sweeps = 0;
    std::size_t requests = 0;
};

class Sequence {
  public:
    explicit Sequence(uint32_t seed) : x(seed) {}
    uint32_t Next(uint32_t below) {
        x = x * 1664525u + 1013904223u;
        return (x >> 8) % below;
    }

  private:
    uint32_t x;
};

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Dump(TDupeStringManager& list) {
    std::string out;
    for (DupeEntry* e = list.FirstEntry(); e != nullptr; e = TDupeStringManager::NextEntry(e)) {
        out += std::string(e->text) + "|" + e->from + "|" + std::to_string(e->lines) + "|" +
               std::to_string(e->stamp) + "|" + std::to_string(e->refCount) + "\n";
    }
    return out;
}

Outcome RunSequence(TStringManager::SweepPolicy policy, int steps, const fs::path& dir) {
    fs::create_directories(dir);
    TStringManager strings(sizeof(StringNode), 10);
    strings.SetSweepPolicy(policy);
    CreateDupeLists(strings);
    SubjectList->SetSize(60);
    FileList->SetSize(40);
    FileList->flags = ConsiderFrom | ConsiderLines;
    StandInHost host;
    host.traceOn = true;
    StandInSlots slots;
    TCoordService coord(host, slots, strings, (dir / "subjects.lst").string(),
                        (dir / "files.lst").string(), (dir / "news.log").string());
    Outcome outcome;
    Sequence next(12345);
    const char* posters[] = {"n/a", "Jo", "Al", "Mo"};
    for (int step = 0; step < steps; ++step) {
        const uint32_t pid = 100 + next.Next(6);
        const ListKind kind = next.Next(2) == 0 ? ListKind::Subject : ListKind::File;
        // A few hot items that processes advise and test alike, items that come back, and
        // texts never seen before.
        const uint32_t pick = next.Next(10);
        const bool hot = pick < 3;
        std::string text = "fresh " + std::to_string(step);
        if (hot) {
            text = "hot " + std::to_string(next.Next(6));
        } else if (pick < 7) {
            text = "item " + std::to_string(next.Next(300));
        }
        std::string from = posters[next.Next(4)];
        if (hot) {
            from = "Hot Poster";
        } else if (next.Next(3) == 0) {
            from = "poster " + std::to_string(next.Next(40));
        }
        const int32_t lines = next.Next(3) == 0 ? -1 : 50 + static_cast<int32_t>(next.Next(40));
        const uint32_t op = next.Next(100);
        // Hot items are never added, so that nothing but the advice holds their texts.
        const DupeOp kindOfOp = op < 35 && !hot ? DupeOp::Add
                                : op < 75       ? DupeOp::Test
                                                : DupeOp::Advise;
        DupeRequest r = Request(kindOfOp, kind, pid, text, from, lines, hot ? 1 : next.Next(3));
        r.renew = static_cast<int32_t>(next.Next(2));
        if (op < 90) {
            slots.Put(Slot::Requests, r);
            ++outcome.requests;
        } else if (op < 95) {
            slots.Put(Slot::Hellos, Hello(pid, "server " + std::to_string(next.Next(3))));
        } else {
            slots.Put(Slot::LogLines, LogLine("log " + text));
        }
        if (op >= 35 && op < 75 && next.Next(10) < 7) {
            // The peer collects its answer; otherwise it stays held until the process's
            // next Test replaces it.
            outcome.seen.push_back("lookup " + std::to_string(pid) + " " +
                                   std::to_string(static_cast<int>(coord.EvDupeLookup(pid))));
        } else if (next.Next(4) == 0) {
            coord.ServiceMailslots();  // the timer's pass
        }
    }
    coord.ServiceMailslots();
    outcome.seen.insert(outcome.seen.end(), host.lines.begin(), host.lines.end());
    const RequestCounters& c = coord.Requests().Counters();
    outcome.seen.push_back("counters " + std::to_string(c.subjectAdds) + " " +
                           std::to_string(c.subjectTests) + " " + std::to_string(c.fileAdds) + " " +
                           std::to_string(c.fileTests) + " held " +
                           std::to_string(coord.Requests().HeldReplies()));
    outcome.seen.push_back(Dump(*SubjectList));
    outcome.seen.push_back(Dump(*FileList));
    coord.Requests().SaveLists();
    outcome.seen.push_back(FileBytes(dir / "subjects.lst"));
    outcome.seen.push_back(FileBytes(dir / "files.lst"));
    outcome.textsLeft = strings.NodeCount();
    outcome.sweeps = strings.SweepCount();
    return outcome;
}

TEST(SweepServiceTest, SweepingAfterEveryRequestChangesNothingAnyoneSees) {
    const int32_t saved[] = {cfg::dupe::save, cfg::dupe_file::save};
    cfg::dupe::save = 1;
    cfg::dupe_file::save = 1;
    // A folder of this test's own: test programs of other builds run at the same time.
    auto scratch = std::make_unique<TempDir>();
    const fs::path dir = scratch->Path();
    const int steps = 8000;
    const Outcome kept = RunSequence(TStringManager::SweepPolicy::Never, steps, dir / "kept");
    const Outcome swept = RunSequence(TStringManager::SweepPolicy::EveryCall, steps, dir / "swept");
    scratch.reset();  // once the services that had the daily log open are gone
    cfg::dupe::save = saved[0];
    cfg::dupe_file::save = saved[1];

    ASSERT_EQ(kept.seen.size(), swept.seen.size());
    for (std::size_t i = 0; i < kept.seen.size(); ++i) {
        ASSERT_EQ(kept.seen[i], swept.seen[i]) << "what was seen parts at item " << i;
    }
    EXPECT_EQ(kept.sweeps, 0u);
    EXPECT_EQ(swept.sweeps, swept.requests) << "one sweep after each request";
    EXPECT_GT(kept.textsLeft, 2000u) << "the table that never sweeps keeps every text seen";
    // Both lists' keys and posters, the advice of six processes in each list (three texts
    // each), and "n/a".
    EXPECT_LE(swept.textsLeft, 2u * (60 + 40) + 3u * (2 * 6) + 1);
}

}  // namespace
