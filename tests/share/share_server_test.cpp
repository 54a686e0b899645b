// Where the sharing link connects: the one server, or the master its sentinels name (real
// ones: three data nodes and three sentinels), what the Sharing dialog's try says of
// each, and how a new master is told from the old one.
#include "share/share_server.h"

#include <gtest/gtest.h>

#include "share/share_probe.h"
#include "tests/support/test_redis.h"
#include "tests/support/test_sentinels.h"
#include "tests/support/test_share_settings.h"

namespace {

TEST(ShareNodeTest, ANewAddressOrReplicationIdIsAnotherMaster) {
    struct Case {
        ShareNode before;
        ShareNode now;
        bool another;
    };
    const Case cases[] = {
        {{"", ""}, {"10.0.0.1:6379", "aaa"}, false},  // the first connect
        {{"10.0.0.1:6379", "aaa"}, {"10.0.0.1:6379", "aaa"}, false},
        {{"10.0.0.1:6379", "aaa"}, {"10.0.0.2:6379", "aaa"}, true},
        {{"10.0.0.1:6379", "aaa"}, {"10.0.0.1:6379", "bbb"}, true},
        {{"10.0.0.1:6379", ""}, {"10.0.0.1:6379", "bbb"}, false},  // unknown before
        {{"10.0.0.1:6379", "aaa"}, {"10.0.0.1:6379", ""}, false},  // INFO now refused
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsAnotherMaster(c.before, c.now), c.another)
            << c.before.address << "/" << c.before.replicationId << " -> " << c.now.address << "/"
            << c.now.replicationId;
    }
}

class ShareServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string whyNot;
        sentinels = TestSentinels::FromEnvironment(whyNot);
        ASSERT_TRUE(sentinels) << whyNot;
        redis = TestRedis::FromEnvironment(whyNot);
        ASSERT_TRUE(redis) << whyNot;
    }

    ShareSettings ThroughSentinels() const {
        ShareSettings s = ShareSettingsThrough(*sentinels, "server-test");
        s.host = "";  // not used
        s.port = 0;
        return s;
    }

    std::optional<TestSentinels> sentinels;
    std::optional<TestRedis> redis;
};

TEST_F(ShareServerTest, TheSentinelsNameTheMasterTheLinkReaches) {
    ShareServerFinder finder(ThroughSentinels());
    ASSERT_FALSE(finder.Problem());
    EXPECT_TRUE(finder.ThroughSentinels());
    RedisConnection connection;
    ShareNode node;
    const std::optional<RedisError> failed =
        finder.Open(connection, sentinels->DataLogin("harvex"), node);
    ASSERT_FALSE(failed) << failed->text;
    EXPECT_EQ(node.address,
              "127.0.0.1:" + std::to_string(sentinels->NodePort(sentinels->MasterNode())));
    EXPECT_FALSE(node.replicationId.empty());

    const ShareProbeResult probe = ProbeShare(ThroughSentinels());
    EXPECT_EQ(probe.outcome, ShareProbeOutcome::Works) << probe.text;
    EXPECT_NE(probe.text.find("the master " + sentinels->MasterName() + " at " + node.address),
              std::string::npos)
        << probe.text;
}

TEST_F(ShareServerTest, TheOneServerNeedsNoInfoAndBadSentinelsSayWhy) {
    // The one server's user may not run INFO (its usual ACL line): the link opens all the
    // same, its replication id unknown.
    ShareSettings lone;
    lone.host = "127.0.0.1";
    lone.port = redis->Port();
    ShareServerFinder finder(lone);
    EXPECT_FALSE(finder.ThroughSentinels());
    RedisConnection connection;
    ShareNode node;
    const std::optional<RedisError> failed =
        finder.Open(connection, redis->Endpoint("harvex"), node);
    ASSERT_FALSE(failed) << failed->text;
    EXPECT_EQ(node.address, "127.0.0.1:" + std::to_string(redis->Port()));
    EXPECT_EQ(node.replicationId, "");
    EXPECT_FALSE(connection.Run({"PING"}).error);

    ShareSettings bad = ThroughSentinels();
    bad.sentinels += ",127.0.0.1";
    const ShareProbeResult malformed = ProbeShare(bad);
    EXPECT_EQ(malformed.outcome, ShareProbeOutcome::Unusable) << malformed.text;
    EXPECT_NE(malformed.text.find("\"127.0.0.1\""), std::string::npos) << malformed.text;

    ShareSettings wrong = ThroughSentinels();
    wrong.sentinelPassword += "x";
    const ShareProbeResult refused = ProbeShare(wrong);
    EXPECT_EQ(refused.outcome, ShareProbeOutcome::Refused) << refused.text;
    EXPECT_EQ(refused.text.find(wrong.sentinelPassword), std::string::npos);
}

}  // namespace
