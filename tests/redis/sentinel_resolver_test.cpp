// Finding the master through real sentinels (three data nodes, three sentinels): the
// list's form, the search past sentinels that do not answer or name a node that is not
// the master, the refusals, and a failover followed.
#include "redis/sentinel_resolver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/test_sentinels.h"

namespace {

// A parse gives either sentinels or a problem. Spaces around an item are dropped, and a blank list
// is no problem: it just yields no sentinels.
TEST(SentinelListTest, ReadsHostPortItems) {
    const SentinelListParse two = ParseSentinelList(" 10.0.0.1:26379 ,sentinel-b:5000");
    ASSERT_FALSE(two.problem) << *two.problem;
    ASSERT_EQ(two.sentinels.size(), 2u);
    EXPECT_EQ(two.sentinels[0], (RedisAddress{"10.0.0.1", 26379}));
    EXPECT_EQ(two.sentinels[1], (RedisAddress{"sentinel-b", 5000}));
    EXPECT_TRUE(ParseSentinelList("  ").sentinels.empty());
    EXPECT_FALSE(ParseSentinelList("").problem);

    // Builds "h:1000" to "h:1016". Each item has the right form, so the list can be refused only
    // for its count.
    std::string seventeen;
    for (int i = 0; i < 17; ++i) {
        seventeen += (i > 0 ? "," : "") + std::string("h:") + std::to_string(1000 + i);
    }
    // The ports cover both edges: 0 is below the range and 65536 is one past the highest port. An
    // empty item is refused in the middle of the list as well as at its end.
    const char* const bad[] = {"host",       "host:",    ":26379",         "host:0",
                               "host:65536", "host:12x", "a:1,,b:2",       "a b:26379",
                               "a:1,",       "h:123456", seventeen.c_str()};
    for (const char* text : bad) {
        const SentinelListParse parsed = ParseSentinelList(text);
        EXPECT_TRUE(parsed.problem) << text;
        // One bad item voids the whole list: "a:1,,b:2" does not yield the a:1 that was read
        // before the gap.
        EXPECT_TRUE(parsed.sentinels.empty()) << text;
    }
}

TEST(SentinelListTest, FindsTheReplicationIdInInfo) {
    // The field name has to match up to its colon, or the master_replid2 line could be taken for
    // it. The value ends at CR LF or at the end of the text, and a missing field gives an empty
    // string.
    EXPECT_EQ(ReplicationIdOf("# Replication\r\nrole:master\r\nmaster_replid:abc123\r\n"
                              "master_replid2:000\r\n"),
              "abc123");
    EXPECT_EQ(ReplicationIdOf("role:master\nmaster_replid:x"), "x");
    EXPECT_EQ(ReplicationIdOf("role:master\r\n"), "");
}

// Runs each test against live nodes. A failed assertion in SetUp keeps the test body from running,
// so the bodies can dereference the fixture without a check of their own.
class SentinelResolverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string whyNot;
        fixture = TestSentinels::FromEnvironment(whyNot);
        ASSERT_TRUE(fixture) << whyNot;
        // Node numbers start at 1; 0 means that no master was found, and the tests need one to
        // begin with.
        ASSERT_NE(fixture->MasterNode(), 0);
    }

    std::optional<TestSentinels> fixture;
};

// The two useless entries go in front of the real sentinels, so the resolver has to get past a
// refused connection and an error reply before it reaches one that can answer.
TEST_F(SentinelResolverTest, OpensTheMasterPastSentinelsThatDoNotAnswer) {
    SentinelSetup setup = fixture->Setup();
    // The first "sentinel" is port 1, where nothing of the tests listens, the second a
    // data node (which knows no SENTINEL command).
    setup.sentinels.insert(
        setup.sentinels.begin(),
        {RedisAddress{"127.0.0.1", 1}, RedisAddress{"127.0.0.1", fixture->NodePort(1)}});
    SentinelResolver resolver(setup);
    RedisConnection connection;
    MasterFound found;
    const std::optional<RedisError> failed =
        resolver.OpenMaster(connection, fixture->DataLogin("harvex"), found);
    ASSERT_FALSE(failed) << failed->text;
    EXPECT_EQ(found.address.port, fixture->NodePort(fixture->MasterNode()));
    // A Redis replication id is 40 characters long, so this tells a real id from an empty or cut
    // one.
    EXPECT_EQ(found.replicationId.size(), 40u);
    // A write shows that the connection left behind is open, logged in and on the master, as a
    // replica would by default refuse it.
    const RedisResult added = connection.Run({"XADD", "harvex:resolver-test:adds", "*", "t", "1"});
    EXPECT_FALSE(added.error) << added.error->text;
}

TEST_F(SentinelResolverTest, ANodeThatIsNotTheMasterSendsTheSearchOn) {
    // Sentinel 1 is told of a "master" that is one of the replicas, sentinel 2 of the
    // real one, under a name of their own.
    const int master = fixture->MasterNode();
    // Picks a node other than the master among 1 to 3: 1 gives 2, 2 gives 3, 3 gives 1.
    const int replica = master % 3 + 1;
    const std::string name = "resolver-stale";
    // Registering under a separate name leaves the entry that the fixture's own sentinels watch
    // untouched. Each of the two sentinels is told a different address for that name.
    ASSERT_FALSE(fixture
                     ->SentinelAdmin(1, {"SENTINEL", "MONITOR", name, "127.0.0.1",
                                         std::to_string(fixture->NodePort(replica)), "2"})
                     .error);
    ASSERT_FALSE(fixture
                     ->SentinelAdmin(2, {"SENTINEL", "MONITOR", name, "127.0.0.1",
                                         std::to_string(fixture->NodePort(master)), "2"})
                     .error);
    SentinelSetup setup = fixture->Setup();
    setup.masterName = name;
    RedisConnection connection;
    MasterFound found;

    SentinelSetup replicaOnly = setup;
    // With sentinel 1 alone the search ends at the replica. The error is TryAgain, since a
    // sentinel's view can change, and the connection that was opened to check the node's role must
    // not stay open.
    replicaOnly.sentinels.resize(1);
    std::optional<RedisError> failed =
        SentinelResolver(replicaOnly).OpenMaster(connection, fixture->DataLogin("harvex"), found);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, RedisErrorKind::TryAgain);
    EXPECT_NE(failed->text.find("is a slave"), std::string::npos) << failed->text;
    EXPECT_FALSE(connection.IsOpen());

    // Sentinel 1 still names the replica, but now sentinel 2 follows it in the list, and its
    // answer leads to the real master.
    setup.sentinels.resize(2);
    failed = SentinelResolver(setup).OpenMaster(connection, fixture->DataLogin("harvex"), found);
    EXPECT_FALSE(failed) << failed->text;
    EXPECT_EQ(found.address.port, fixture->NodePort(master));

    // Only the third sentinel is left, which knows no such master.
    setup.sentinels = {fixture->Setup().sentinels[2]};
    failed = SentinelResolver(setup).OpenMaster(connection, fixture->DataLogin("harvex"), found);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, RedisErrorKind::TryAgain);
    EXPECT_NE(failed->text.find("knows no master named " + name), std::string::npos)
        << failed->text;
    // Takes the extra name out again. The sentinels outlive this test, and a SENTINEL MONITOR for
    // a name they already hold is an error.
    for (int s = 1; s <= 2; ++s) {
        fixture->SentinelAdmin(s, {"SENTINEL", "REMOVE", name});
    }
}

TEST_F(SentinelResolverTest, WrongPasswordsAreRefusalsThatNeverShowThePassword) {
    RedisConnection connection;
    MasterFound found;
    SentinelSetup setup = fixture->Setup();
    // Spoils the password for the sentinels first. A wrong password will not mend by waiting, so
    // the kind is Refused and not TryAgain, and the message must not contain the password that was
    // tried.
    setup.password += "x";
    std::optional<RedisError> failed =
        SentinelResolver(setup).OpenMaster(connection, fixture->DataLogin("harvex"), found);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, RedisErrorKind::Refused) << failed->text;
    EXPECT_EQ(failed->text.find(setup.password), std::string::npos);

    // Now the sentinels accept the login and name the master, which then refuses the data login.
    // The words "the master at" tell this case from a refusal by a sentinel.
    RedisEndpoint login = fixture->DataLogin("harvex");
    login.password += "x";
    failed = SentinelResolver(fixture->Setup()).OpenMaster(connection, login, found);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, RedisErrorKind::Refused) << failed->text;
    EXPECT_NE(failed->text.find("the master at"), std::string::npos) << failed->text;
    EXPECT_EQ(failed->text.find(login.password), std::string::npos);
    EXPECT_FALSE(connection.IsOpen());
}

TEST_F(SentinelResolverTest, FollowsAFailover) {
    SentinelResolver resolver(fixture->Setup());
    RedisConnection connection;
    MasterFound before;
    std::optional<RedisError> failed =
        resolver.OpenMaster(connection, fixture->DataLogin("harvex"), before);
    ASSERT_FALSE(failed) << failed->text;
    // The node number is taken before the kill, because MasterNode can name another node
    // afterwards and the last step needs this one.
    const int old = fixture->MasterNode();
    ASSERT_TRUE(fixture->Kill(old));
    connection.Close();

    // The sentinels notice within their down-after time and promote a replica; until
    // then every try fails over to the next sentinel and says why.
    MasterFound after;
    // The steady clock keeps the limit right when the system time is changed. The loop tries at
    // least once, and every failed try on the way has to be TryAgain, so a caller knows that
    // repeating makes sense.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
        failed = resolver.OpenMaster(connection, fixture->DataLogin("harvex"), after);
        if (failed) {
            EXPECT_EQ(failed->kind, RedisErrorKind::TryAgain) << failed->text;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    } while (failed && std::chrono::steady_clock::now() < deadline);
    ASSERT_FALSE(failed) << failed->text;
    // A changed address alone would not show that the data set has a new history. A promoted
    // replica takes a new replication id, so both must differ.
    EXPECT_NE(after.address, before.address);
    EXPECT_NE(after.replicationId, before.replicationId);
    // Starts the killed node again, so that the set is back to three data nodes for what runs
    // next.
    ASSERT_TRUE(fixture->Up(old));
}

}  // namespace
