// The coordinator's side of sharing, against a real redis-server and a second engine that
// plays another machine's coordinator: what the request service serves is published, the
// other's entries are applied to the lists and its advice counts in Tests, this machine's
// advice ends when its process is gone, and the notice and the trace say how the link is.
#include "coord/coord_sharing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "coord/coord_service.h"
#include "dupes/dupe_list.h"
#include "tests/coord/coord_stand_ins.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_records.h"
#include "tests/support/test_redis.h"

namespace {

namespace fs = std::filesystem;

// Two process ids that must differ: Local adds and advises, Asker sends the Tests, and a process's
// own advice never makes its Test a duplicate.
constexpr uint32_t Local = 100;
constexpr uint32_t Asker = 200;

// What the other machine's lists were given.
struct Recorded final : ShareListTarget {
    // Keeps the kind and the text in the order of arrival and drops poster and line count.
    // Renewals go to a list of their own, so a renewal shared after a Test cannot change the
    // number of adds a test waits for.
    void AddShared(ListKind list, std::string_view text, std::string_view, int32_t) override {
        adds.push_back((list == ListKind::File ? "file " : "subject ") + std::string(text));
    }
    void RenewShared(ListKind list, std::string_view text, std::string_view, int32_t) override {
        renews.push_back((list == ListKind::File ? "file " : "subject ") + std::string(text));
    }
    std::vector<std::string> adds;
    std::vector<std::string> renews;
};

// Another machine's coordinator: an engine of its own with its network part on a thread.
class OtherMachine {
  public:
    OtherMachine(const ShareSettings& settings, const std::string& home)
        : engine(settings, ShareFilesIn(home), "other-machine") {
        engine.Open();
        thread = std::thread([this] {
            while (!stop) {
                engine.RunNetworkStep(20);
            }
        });
    }
    // The flag is set before StopNetwork, so that the loop ends once its current step returns; the
    // engine is closed only after the join, when no step can still be using it.
    ~OtherMachine() {
        stop = true;
        engine.StopNetwork();
        thread.join();
        engine.Close();
    }
    // Runs on the test's thread, from Eventually, not on the network thread.
    void Apply() { engine.ApplyRemote(lists); }

    ShareEngine engine;
    Recorded lists;

  private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

class CoordSharingTest : public ::testing::Test {
  protected:
    // A failed ASSERT here leaves SetUp at once and GoogleTest skips the test body, but TearDown
    // still runs, with link and other still null.
    void SetUp() override {
        std::string whyNot;
        redis = TestRedis::FromEnvironment(whyNot);
        ASSERT_TRUE(redis) << whyNot;
        // Each machine gets a folder of its own, so the two engines do not share their files.
        fs::create_directories(dir / "a");
        fs::create_directories(dir / "b");
        CreateDupeLists(strings);
        coord =
            std::make_unique<TCoordService>(host, slots, strings, (dir / "s.lst").string(),
                                            (dir / "f.lst").string(), (dir / "news.log").string());
        // The coordinator has to exist first, as the link is given its request service. The clock
        // it is given stands still until a test moves it, so upkeep by that clock comes due only
        // when a test says so.
        link = std::make_unique<TCoordSharing>(
            host, coord->Requests(), (dir / "a").string(), "this-machine", [this] { ++wakes; },
            [this] { return clock.load(); });
        prefs.enabled = true;
        prefs.host = "127.0.0.1";
        prefs.port = redis->Port();
        prefs.user = "harvex";
        prefs.password = redis->Password("harvex");
        // A group of each test's own, and of this run's: the server may hold earlier runs'.
        static int tests = 0;
        prefs.group =
            "coord-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000) +
            "-" + std::to_string(++tests);
        // Long enough that no advice runs out by itself during a test; the test of the time to
        // live sets a shorter one before StartBoth.
        prefs.adviceTtlSeconds = 600;
    }
    void TearDown() override {
        // The link goes first, while the request service, the clock and the wake counter it was
        // given still exist. Left to the destructors, the reverse order of the members would end
        // the other machine first.
        link.reset();
        other.reset();
    }
    // Both sides get their settings from the same prefs, hence the same server and group. Changes
    // to prefs must come before this call to reach both.
    void StartBoth() {
        link->Apply(prefs, true, "");
        other = std::make_unique<OtherMachine>(LinkSettingsOf(prefs), (dir / "b").string());
    }
    // Runs this coordinator's passes and the other's applies until done holds (10 s at most).
    bool Eventually(const std::function<bool()>& done) {
        // The limit is real time, not the test's clock, since the server and the other machine's
        // thread run in real time.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            // One round runs this side, then the other, then asks done. Since done is asked in
            // every round it may act as well as look: the TestAndLook conditions send a new Test
            // each time.
            link->AfterPass();
            if (other) {
                other->Apply();
            }
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Queues the Test and collects its answer in one lookup. The default key 7 is the one the
    // tests publish advice with; another key shows that advice does not cover it.
    LookupResult TestAndLook(ListKind kind, const char* name, uint32_t adviseKey = 7) {
        slots.Put(Slot::Requests,
                  Request(DupeOp::Test, kind, Asker, name, "poster", 40, adviseKey));
        return coord->EvDupeLookup(Asker);
    }
    const std::string& Notice() const {
        return host.notices[static_cast<std::size_t>(NoticeKind::Sharing)];
    }

    // Declared first and so destroyed last, after everything that may be connected to it.
    std::optional<TestRedis> redis;
    TempDir temp;
    const fs::path dir{temp.Path()};
    TStringManager strings{sizeof(StringNode), 10};
    StandInHost host;
    StandInSlots slots;
    std::unique_ptr<TCoordService> coord;
    std::atomic<uint64_t> clock{1000};
    std::atomic<int> wakes{0};
    SharePrefs prefs;
    std::unique_ptr<TCoordSharing> link;
    std::unique_ptr<OtherMachine> other;
};

}  // namespace

TEST_F(CoordSharingTest, WhatThisMachineServesReachesTheOtherAndTheOthersEntriesReachTheLists) {
    StartBoth();
    EXPECT_TRUE(link->On());
    coord->Requests().ServeRequest(Request(DupeOp::Add, ListKind::Subject, Local, "local one"));
    coord->Requests().ServeRequest(Request(DupeOp::Add, ListKind::File, Local, "local.rar"));
    EXPECT_TRUE(Eventually([&] { return other->lists.adds.size() == 2; }));
    // The order holds across the two kinds: the subject was added first and arrives first.
    EXPECT_EQ(other->lists.adds, (std::vector<std::string>{"subject local one", "file local.rar"}));

    // The text holds the characters ## and a byte outside ASCII. The Test below asks with the same
    // bytes, so it succeeds only if they came through the server unchanged.
    other->engine.PublishAdd(ListKind::Subject, "remote one ## two \xE9", "poster", 40);
    other->engine.FlushOutbox();
    EXPECT_TRUE(Eventually([&] {
        return TestAndLook(ListKind::Subject, "remote one ## two \xE9") == LookupResult::Duplicate;
    }));
    EXPECT_GT(wakes.load(), 0);
    EXPECT_NE(Notice().find("connected"), std::string::npos) << Notice();
    // The others' entries are not published again.
    EXPECT_EQ(other->lists.adds.size(), 2u);
}

TEST_F(CoordSharingTest, AnotherMachinesAdviceCountsUntilItEndsAndThisMachinesEndsWithItsProcess) {
    StartBoth();
    // The name is given as the subject too, because TestAndLook sends a Test whose subject is its
    // name.
    other->engine.PublishAdvise(ListKind::File, 4242, "advised.rar", "advised.rar", "poster", 7);
    other->engine.FlushOutbox();
    EXPECT_TRUE(Eventually(
        [&] { return TestAndLook(ListKind::File, "advised.rar") == LookupResult::Duplicate; }));
    // Only the key differs from the Test just answered, so the duplicate came from the advice and
    // not from an entry in the file list.
    EXPECT_EQ(TestAndLook(ListKind::File, "advised.rar", 8), LookupResult::NotDuplicate);
    // The end names the list and the process, not the item.
    other->engine.PublishAdviceEnd(ListKind::File, 4242);
    other->engine.FlushOutbox();
    EXPECT_TRUE(Eventually(
        [&] { return TestAndLook(ListKind::File, "advised.rar") == LookupResult::NotDuplicate; }));

    // An empty set means that every process exists, so the set has to be filled before one can be
    // missing. For the same reason Asker stays in it when Local goes.
    host.running = {Local, Asker};
    coord->Requests().ServeRequest(Request(DupeOp::Advise, ListKind::Subject, Local, "mine"));
    auto otherHolds = [&] {
        return other->engine.AdvisedRemotely(ListKind::Subject, "mine", "mine", "poster", 7);
    };
    EXPECT_TRUE(Eventually(otherHolds));
    host.running = {Asker};  // the advising process is gone
    // Makes the next check of advising processes due; with the clock at rest the missing process
    // would go unnoticed.
    clock += TCoordSharing::AdviceUpkeepMs;
    EXPECT_TRUE(Eventually([&] { return !otherHolds(); }));
}

TEST_F(CoordSharingTest, LiveAdviceIsPublishedAgainBeforeItsTimeToLiveRunsOut) {
    prefs.adviceTtlSeconds = 10;
    StartBoth();
    host.running = {Local, Asker};
    coord->Requests().ServeRequest(Request(DupeOp::Advise, ListKind::File, Local, "long.rar"));
    auto otherHolds = [&] {
        return other->engine.AdvisedRemotely(ListKind::File, "long.rar", "long.rar", "poster", 7);
    };
    EXPECT_TRUE(Eventually(otherHolds));
    // Past the time to live in steps: each half of it brings the advice again.
    for (int step = 0; step < 6; ++step) {
        // Six steps take the clock from 1000 to 19000 ms, beyond the 10 seconds. Half of that
        // time, 5000 ms, is first passed at the second step, with 6000 ms gone.
        clock += 3000;
        EXPECT_TRUE(Eventually(otherHolds)) << "step " << step;
    }
}

TEST_F(CoordSharingTest, OffStopsSharingAndAWrongPasswordIsSaidOnce) {
    StartBoth();
    // Default preferences turn the link off without destroying it; the same object is turned on
    // again below.
    link->Apply(SharePrefs{}, true, "");
    EXPECT_FALSE(link->On());
    EXPECT_EQ(Notice(), "Sharing: off");
    coord->Requests().ServeRequest(Request(DupeOp::Add, ListKind::Subject, Local, "unshared"));
    other->engine.PublishAdvise(ListKind::Subject, 1, "x", "x", "poster", 7);
    EXPECT_EQ(TestAndLook(ListKind::Subject, "x"), LookupResult::NotDuplicate);

    // Only the password differs from the preferences that worked, so the refusal can have no other
    // cause.
    prefs.password = "not-it-4711";
    link->Apply(prefs, true, "");
    EXPECT_TRUE(Eventually([&] { return Notice().find("stopped") != std::string::npos; }))
        << Notice();
    EXPECT_NE(Notice().find("the password is wrong"), std::string::npos) << Notice();
    EXPECT_EQ(Notice().find("not-it-4711"), std::string::npos) << "the password is never shown";
    // Counted over all trace lines since the start of the test, although Eventually may have run
    // many passes.
    std::size_t refusals = 0;
    for (const std::string& line : host.lines) {
        refusals += line.find("refused") != std::string::npos ? 1 : 0;
        EXPECT_EQ(line.find("not-it-4711"), std::string::npos) << line;
    }
    EXPECT_EQ(refusals, 1u);
}
