// The Redis client against the real test server: login, commands in one write, and each
// kind of failure sorted as the sharing engine needs it.
#include "redis/redis_connection.h"

#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/test_redis.h"

namespace {

// These tests drive RedisConnection against a live server and check which RedisErrorKind each
// failure gets. SetUp finds the server through the environment and brings it up before each test,
// because one test takes it down. Open returns an error or nothing, so an empty result means
// success, while Run and RunPipeline give each command its own reply or error. TryAgain stands for
// a lost, silent or busy server, Refused for a rejected login or permission, and Failed for other
// error replies.
class RedisConnectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string whyNot;
        redis = TestRedis::FromEnvironment(whyNot);
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use redis without checking it.
        ASSERT_TRUE(redis) << whyNot;
        ASSERT_TRUE(redis->Control("up"));
    }
    std::optional<TestRedis> redis;
};

TEST_F(RedisConnectionTest, LogsInAndRunsCommandsInOneWrite) {
    RedisConnection connection;
    ASSERT_FALSE(connection.Open(redis->Endpoint("harvex")));
    const std::string key = "harvex:client-test:adds";
    // The value is five bytes long and holds a line end, a NUL and a byte that is not valid UTF-8.
    // The explicit length keeps the NUL, at which a string built from the bare literal would stop.
    const std::vector<RedisResult> results = connection.RunPipeline(
        {{"PING"},
         {"XADD", key, "MAXLEN", "~", "100", "*", "t", std::string("a\r\n\0\xff", 5)},
         {"XRANGE", key, "-", "+"},
         {"GET", "harvex:client-test:none"}});
    ASSERT_EQ(results.size(), 4u);
    for (const RedisResult& r : results) {
        ASSERT_FALSE(r.error) << r.error->text;
    }
    EXPECT_EQ(results[0].reply.text, "PONG");
    ASSERT_EQ(results[1].reply.type, RespType::Bulk);
    const RespReply& range = results[2].reply;
    ASSERT_TRUE(range.IsArray());
    ASSERT_FALSE(range.elements.empty());
    // The stream may hold entries from earlier runs, since "MAXLEN ~ 100" trims only roughly. The
    // new entry is therefore looked for at the end, not at index 0.
    const RespReply& last = range.elements.back();
    EXPECT_EQ(last.elements[0].text, results[1].reply.text);
    // An XRANGE entry is an id followed by a flat list of fields and values, here [id, ["t",
    // value]], so the value is element 1 of element 1.
    EXPECT_EQ(last.elements[1].elements[1].text, std::string("a\r\n\0\xff", 5));
    // A missing key is an ordinary Nil reply, not an error.
    EXPECT_EQ(results[3].reply.type, RespType::Nil);
}

TEST_F(RedisConnectionTest, AWrongPasswordIsRefused) {
    RedisEndpoint endpoint = redis->Endpoint("harvex");
    // One more character makes the password wrong whatever the configured one is.
    endpoint.password += "x";
    RedisConnection connection;
    const std::optional<RedisError> failed = connection.Open(endpoint);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, RedisErrorKind::Refused) << failed->text;
    // Error texts may end up in front of a user or in a log, so the password tried must not appear
    // in them.
    EXPECT_EQ(failed->text.find(endpoint.password), std::string::npos);
    EXPECT_FALSE(connection.IsOpen());

    // No login at all: the default user is off, so the first command is refused.
    RedisEndpoint anonymous = redis->Endpoint("harvex");
    anonymous.user.clear();
    anonymous.password.clear();
    ASSERT_FALSE(connection.Open(anonymous));
    const RedisResult ping = connection.Run(RedisCommand{"PING"});
    ASSERT_TRUE(ping.error);
    EXPECT_EQ(ping.error->kind, RedisErrorKind::Refused) << ping.error->text;
}

TEST_F(RedisConnectionTest, ARefusedCommandIsRefusedAndTheConnectionStays) {
    RedisConnection connection;
    // This account must be denied both XADD on the first key and XLEN on the second, which gives
    // two Refused results. The unknown command is Failed instead, since no permission is at stake.
    ASSERT_FALSE(connection.Open(redis->Endpoint("reader")));
    const std::vector<RedisResult> results =
        connection.RunPipeline({{"XADD", "harvex:client-test:adds", "*", "t", "x"},
                                {"XLEN", "other:key"},
                                {"NOSUCHCOMMAND"},
                                {"PING"}});
    ASSERT_EQ(results.size(), 4u);
    ASSERT_TRUE(results[0].error);
    EXPECT_EQ(results[0].error->kind, RedisErrorKind::Refused) << results[0].error->text;
    ASSERT_TRUE(results[1].error);
    EXPECT_EQ(results[1].error->kind, RedisErrorKind::Refused) << results[1].error->text;
    ASSERT_TRUE(results[2].error);
    EXPECT_EQ(results[2].error->kind, RedisErrorKind::Failed) << results[2].error->text;
    // An error reply is still a complete answer, so the replies stay in step with the commands and
    // the PING after three errors succeeds.
    EXPECT_FALSE(results[3].error);
    EXPECT_TRUE(connection.IsOpen());
}

TEST_F(RedisConnectionTest, ALostOrMissingServerIsTryAgainAndTheDeadHostCostsTheTimeOut) {
    RedisConnection connection;
    ASSERT_FALSE(connection.Open(redis->Endpoint("harvex")));
    // The server goes away behind an open connection, so the loss shows only when the pipeline
    // runs.
    ASSERT_TRUE(redis->Control("down"));
    const std::vector<RedisResult> results = connection.RunPipeline({{"PING"}, {"PING"}});
    // Even when the connection breaks, each command gets a result, so callers can match results to
    // commands by index.
    ASSERT_EQ(results.size(), 2u);
    for (const RedisResult& r : results) {
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->kind, RedisErrorKind::TryAgain);
    }
    EXPECT_FALSE(connection.IsOpen());

    // Nothing listens: refused at once.
    std::optional<RedisError> failed = connection.Open(redis->Endpoint("harvex"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, RedisErrorKind::TryAgain);
    ASSERT_TRUE(redis->Control("up"));
    // The same object can be opened again after a loss and after a failed Open.
    EXPECT_FALSE(connection.Open(redis->Endpoint("harvex")));

    // An address where no host answers (TEST-NET-1): the connect gives up at its
    // time-out, or sooner when the network says it is unreachable.
    RedisEndpoint dead = redis->Endpoint("harvex");
    dead.host = "192.0.2.1";
    dead.connectTimeoutMs = 300;
    const auto start = std::chrono::steady_clock::now();
    failed = connection.Open(dead);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, RedisErrorKind::TryAgain);
    EXPECT_LT(took, std::chrono::seconds(5)) << failed->text;

    // A name that does not resolve.
    dead.host = "no-such-host.invalid";
    failed = connection.Open(dead);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, RedisErrorKind::TryAgain);
}

TEST_F(RedisConnectionTest, AServerThatStopsAnsweringCostsTheReplyDeadline) {
    RedisConnection connection;
    ASSERT_FALSE(connection.Open(redis->Endpoint("harvex")));
    // The server holds every client's commands for a while, as a stalled one would.
    const RedisResult paused = redis->Admin({"CLIENT", "PAUSE", "3000", "ALL"});
    ASSERT_FALSE(paused.error) << paused.error->text;
    const auto start = std::chrono::steady_clock::now();
    // The limit of 300 ms is far below the pause of 3000 ms. Ending before 2500 ms shows that the
    // deadline ended the Run, not the end of the pause.
    const RedisResult ping = connection.Run(RedisCommand{"PING"}, 300);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(ping.error);
    EXPECT_EQ(ping.error->kind, RedisErrorKind::TryAgain) << ping.error->text;
    EXPECT_FALSE(connection.IsOpen()) << "a late reply must not answer the next command";
    EXPECT_LT(took, std::chrono::milliseconds(2500));
    // Once this succeeds the server runs commands again, so the next test does not start on a
    // paused one.
    ASSERT_FALSE(redis->Admin({"CLIENT", "UNPAUSE"}).error);
}

TEST_F(RedisConnectionTest, ServerErrorsAreSortedByTheirFirstWord) {
    struct Case {
        const char* text;
        RedisErrorKind kind;
    };
    const Case cases[] = {
        {"LOADING Redis is loading the dataset in memory", RedisErrorKind::TryAgain},
        {"BUSY Redis is busy running a script", RedisErrorKind::TryAgain},
        {"TRYAGAIN", RedisErrorKind::TryAgain},
        {"MASTERDOWN Link with MASTER is down", RedisErrorKind::TryAgain},
        {"WRONGPASS invalid username-password pair", RedisErrorKind::Refused},
        {"NOAUTH Authentication required.", RedisErrorKind::Refused},
        {"NOPERM this user has no permissions", RedisErrorKind::Refused},
        {"ERR unknown command", RedisErrorKind::Failed},
        {"WRONGTYPE Operation against a key holding the wrong kind of value",
         RedisErrorKind::Failed},
        {"", RedisErrorKind::Failed},
    };
    // Only the leading word decides: "TRYAGAIN" with nothing after it sorts like "BUSY" with a
    // sentence behind it, and ERR and WRONGTYPE come out as Failed.
    for (const Case& c : cases) {
        EXPECT_EQ(SortErrorReply(c.text), c.kind) << c.text;
    }
}

}  // namespace
