// Sharing across a failover, against real sentinels (three data nodes, three sentinels):
// two engines publish while the master is killed with its replicas behind it, so that it
// took Adds that no replica holds (the replicas are stopped for a moment, and a large
// value written before the Adds fills the pipes to them: the Adds wait in the master's
// own buffer when it dies). Once the sentinels have promoted a replica both engines
// follow it, every Add either published reaches the other exactly once, and a third that
// joins afterwards finds every one on the new master.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/engine_crowd.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_sentinels.h"
#include "tests/support/test_share_settings.h"

namespace {

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    return all;
}

class ShareFailoverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string whyNot;
        sentinels = TestSentinels::FromEnvironment(whyNot);
        ASSERT_TRUE(sentinels) << whyNot;
        // Each test starts with a master and two replicas in step (an earlier test may
        // have killed a node and started it again).
        ASSERT_TRUE(sentinels->AwaitReplicas(60000));
        static int counter = 0;
        settings = ShareSettingsThrough(*sentinels, "failover-test-" + std::to_string(++counter));
        settings.streamLength = 10000;
        settings.connectTimeoutMs = 500;
    }

    // Every Add published reached every other engine once, and the outboxes are empty.
    void ExpectAllThereOnce(EngineCrowd& crowd) {
        EXPECT_TRUE(crowd.Settle(60000)) << Joined(crowd.Trace(0)) << Joined(crowd.Trace(1));
        const EngineCrowd::Tally tally = crowd.Count();
        EXPECT_GT(tally.published, 300u);
        EXPECT_EQ(tally.missing, 0u);
        EXPECT_EQ(tally.doubled, 0u);
        for (std::size_t e = 0; e < crowd.Size(); ++e) {
            EXPECT_EQ(crowd.Status(e).outboxWaiting, 0u);
        }
    }

    std::optional<TestSentinels> sentinels;
    ShareSettings settings;
    TempDir homes;
};

TEST_F(ShareFailoverTest, NothingAcknowledgedIsLostAndNothingDoubledWhenTheMasterDies) {
    EngineCrowd crowd(settings, homes.Path(), 2);
    ASSERT_TRUE(crowd.AwaitConnected(20000)) << Joined(crowd.Trace(0));

    crowd.Run(1500, 100);
    const int master = sentinels->MasterNode();
    ASSERT_NE(master, 0);
    // The replicas go on again however this test ends.
    struct Resumed {
        const TestSentinels& fixture;
        int replicas[2];
        ~Resumed() {
            for (int r : replicas) {
                fixture.Resume(r);
            }
        }
    } paused{*sentinels, {master % 3 + 1, (master + 1) % 3 + 1}};
    for (int r : paused.replicas) {
        ASSERT_TRUE(sentinels->Pause(r));
    }
    RedisConnection admin;
    ASSERT_FALSE(admin.Open(sentinels->NodeEndpoint(master)));
    const RedisResult ballast =
        admin.Run({"SET", "ballast", std::string(32 * 1024 * 1024, 'b')}, 20000);
    ASSERT_FALSE(ballast.error) << ballast.error->text;
    crowd.Run(800, 100);
    const uint64_t killedAt = SteadyMilliseconds();
    const bool killed = sentinels->Kill(master);
    for (int r : paused.replicas) {
        EXPECT_TRUE(sentinels->Resume(r));
    }
    ASSERT_TRUE(killed);
    // Both go on publishing through the failover, until an Add published after the kill
    // has come through the new master (60 s at most), and a little longer.
    for (int turn = 0; turn < 600 && crowd.FirstArrivalOfAddsFrom(killedAt) == 0; ++turn) {
        crowd.Run(100, 100);
    }
    crowd.Run(1000, 100);
    EXPECT_NE(crowd.FirstArrivalOfAddsFrom(killedAt), 0u) << Joined(crowd.Trace(0));
    EXPECT_NE(sentinels->MasterNode(), master);

    // Both engines read the Adds from the old master as it took them; a coordinator that
    // joins now reads what the new one holds, which must be every Add.
    crowd.AddReader();
    ExpectAllThereOnce(crowd);
    EXPECT_TRUE(sentinels->Up(master));
}

}  // namespace

// A master that the sentinels demote while it runs (a failover asked for by hand) answers
// writes with -READONLY: the engines go back to the sentinels and follow the new one.
TEST_F(ShareFailoverTest, AMasterThatTurnedReplicaSendsTheEnginesBackToTheSentinels) {
    EngineCrowd crowd(settings, homes.Path(), 2);
    ASSERT_TRUE(crowd.AwaitConnected(20000)) << Joined(crowd.Trace(0));
    crowd.Run(1000, 100);
    const int master = sentinels->MasterNode();
    const RedisResult asked =
        sentinels->SentinelAdmin(1, {"SENTINEL", "FAILOVER", sentinels->MasterName()});
    ASSERT_FALSE(asked.error) << asked.error->text;
    // Publishing goes on while the sentinels promote a replica (30 s at most).
    for (int turn = 0; turn < 300 && sentinels->MasterNode() == master; ++turn) {
        crowd.Run(100, 100);
    }
    ASSERT_NE(sentinels->MasterNode(), master);
    // The old master refuses writes once its replicas left it, and later turns replica
    // itself; either sends each engine back to the sentinels (60 s at most).
    const auto followed = [&] {
        for (std::size_t e = 0; e < crowd.Size(); ++e) {
            if (Joined(crowd.Trace(e)).find("the master is now") == std::string::npos) {
                return false;
            }
        }
        return true;
    };
    for (int turn = 0; turn < 600 && !followed(); ++turn) {
        crowd.Run(100, 100);
    }
    EXPECT_TRUE(followed()) << Joined(crowd.Trace(0)) << Joined(crowd.Trace(1))
                            << ShareStatusLine(crowd.Status(0)) << "\n"
                            << ShareStatusLine(crowd.Status(1));
    const uint64_t movedAt = SteadyMilliseconds();
    for (int turn = 0; turn < 600 && crowd.FirstArrivalOfAddsFrom(movedAt) == 0; ++turn) {
        crowd.Run(100, 100);
    }
    EXPECT_NE(crowd.FirstArrivalOfAddsFrom(movedAt), 0u);
    crowd.AddReader();
    ExpectAllThereOnce(crowd);
}
