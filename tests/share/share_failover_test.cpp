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

namespace {

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    return all;
}

TEST(ShareFailoverTest, NothingAcknowledgedIsLostAndNothingDoubledWhenTheMasterDies) {
    std::string whyNot;
    const std::optional<TestSentinels> sentinels = TestSentinels::FromEnvironment(whyNot);
    ASSERT_TRUE(sentinels) << whyNot;
    ShareSettings settings;
    settings.sentinels = sentinels->SentinelList();
    settings.masterName = sentinels->MasterName();
    settings.sentinelUser = "harvex";
    settings.sentinelPassword = sentinels->LookupPassword();
    settings.user = "harvex";
    settings.password = sentinels->DataLogin("harvex").password;
    settings.group = "failover-test";
    settings.streamLength = 10000;
    settings.connectTimeoutMs = 500;
    TempDir homes;
    EngineCrowd crowd(settings, homes.Path(), 2);
    ASSERT_TRUE(crowd.AwaitConnected(20000)) << Joined(crowd.Trace(0));

    crowd.Run(1500, 100);
    const int master = sentinels->MasterNode();
    ASSERT_NE(master, 0);
    const int replicas[] = {master % 3 + 1, (master + 1) % 3 + 1};
    for (int r : replicas) {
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
    for (int r : replicas) {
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
    EXPECT_TRUE(crowd.Settle(60000)) << Joined(crowd.Trace(0)) << Joined(crowd.Trace(1));
    const EngineCrowd::Tally tally = crowd.Count();
    EXPECT_GT(tally.published, 300u);
    EXPECT_EQ(tally.missing, 0u);
    EXPECT_EQ(tally.doubled, 0u);
    for (std::size_t e = 0; e < crowd.Size(); ++e) {
        EXPECT_EQ(crowd.Status(e).outboxWaiting, 0u);
    }
    EXPECT_TRUE(sentinels->Up(master));
}

}  // namespace
