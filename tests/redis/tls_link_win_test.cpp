// The link over TLS with the system's TLS against real redis-servers speaking TLS (the TLS
// fixture): it shares with the right certificate, and each refusal names its cause with
// nothing sent before it, the password least of all.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "redis/redis_connection.h"
#include "tests/support/test_tls_redis.h"

namespace {

// Holds the running TLS servers, which the tests pick by name ("good", "expired", "clientauth").
// Each test opens its own connection and asks the server through Admin what it saw.
class TlsLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string whyNot;
        redis = TestTlsRedis::FromEnvironment(whyNot);
        ASSERT_TRUE(redis) << whyNot;
    }

    // The failed logins the server logged (ACL LOG), after clearing them when reset.
    std::size_t FailedLogins(const std::string& server) {
        // Reads the log and leaves it as it is, so a test that counts entries sends ACL LOG RESET
        // first. The reply has one element for each log entry.
        const RedisResult log = redis->Admin(server, {"ACL", "LOG"});
        EXPECT_FALSE(log.error) << log.error->text;
        return log.reply.elements.size();
    }

    std::optional<TestTlsRedis> redis;
};

TEST_F(TlsLinkTest, ItLogsInAndCarriesRepliesOfManyRecordsByAddressAndByName) {
    // The certificate of "good" holds both names, so the check has to pass once as an IP address
    // and once as a DNS name.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        RedisEndpoint endpoint = redis->Endpoint("good", "harvex");
        endpoint.host = host;
        RedisConnection connection;
        const std::optional<RedisError> failed = connection.Open(endpoint);
        ASSERT_FALSE(failed) << host << ": " << failed->text;
        // Values of many records each way, and a reply torn across them.
        const std::string key = std::string("harvex:tls-test:") + host;
        // Makes seven commands: PING, SET, four XADD and one XRANGE. A TLS record carries at most
        // 16384 bytes of content, so each value of 60000 bytes needs at least four records, and
        // the XRANGE reply with all four values at least fifteen.
        std::vector<RedisCommand> commands{{"PING"}, {"SET", key, "x"}};
        for (char c = 'a'; c < 'e'; ++c) {
            commands.push_back({"XADD", key + ":s", "*", "v", std::string(60000, c)});
        }
        commands.push_back({"XRANGE", key + ":s", "-", "+", "COUNT", "4"});
        const std::vector<RedisResult> r = connection.RunPipeline(commands);
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(r[0].reply.text, "PONG");
        // The XRANGE was pushed last, after two commands and four XADD, so its result is at index
        // 6.
        const RedisResult& range = r[6];
        ASSERT_FALSE(range.error) << range.error->text;
        ASSERT_EQ(range.reply.elements.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            // Each entry is [id, [field, value]], so the first index 1 takes the field list and
            // the second takes the value. Entries come oldest first, which gives the letters a to
            // d in order.
            EXPECT_EQ(range.reply.elements[i].elements[1].elements[1].text,
                      std::string(60000, static_cast<char>('a' + i)));
        }
    }
}

// The handshake succeeds here and the server itself turns the login down, so the refusal carries
// no tls part.
TEST_F(TlsLinkTest, AWrongPasswordOverTlsIsTheServersRefusal) {
    redis->Admin("good", {"ACL", "LOG", "RESET"});
    RedisEndpoint endpoint = redis->Endpoint("good", "harvex");
    endpoint.password += "x";
    RedisConnection connection;
    const std::optional<RedisError> failed = connection.Open(endpoint);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, RedisErrorKind::Refused) << failed->text;
    EXPECT_FALSE(failed->tls);
    // What the refusals below count on: a login the server saw is in its log.
    EXPECT_EQ(FailedLogins("good"), 1u);
}

// Each case changes one thing in a working setup and expects one kind and certain words in the
// message. The servers' logs then tell whether a login went out before the refusal.
TEST_F(TlsLinkTest, EachRefusalNamesItsCauseBeforeAnythingIsSent) {
    struct Case {
        const char* name;
        const char* server;
        // Changes the endpoint after the common settings are in place, so a case can override
        // them.
        std::function<void(RedisEndpoint&)> change;
        TlsRefusalKind kind;
        std::vector<std::string> says;
    };
    const std::string ca = redis->Path("ca.pem");
    // With the CA file cleared, only the system's roots count, so even "good" fails as OtherCa. A
    // set serverName replaces the host in the name check, although the link still goes to the same
    // address.
    const Case cases[] = {
        {"another CA",
         "other",
         [](RedisEndpoint&) {},
         TlsRefusalKind::OtherCa,
         {"not signed by the CA of " + ca}},
        {"the system's roots only",
         "good",
         [](RedisEndpoint& e) { e.tlsOptions.caFile.clear(); },
         TlsRefusalKind::OtherCa,
         {"not signed by a CA this system trusts"}},
        {"expired",
         "expired",
         [](RedisEndpoint&) {},
         TlsRefusalKind::Expired,
         {"has expired (on 2020-01-02)"}},
        {"another name",
         "wrongname",
         [](RedisEndpoint&) {},
         TlsRefusalKind::NameNotHeld,
         {"does not name 127.0.0.1", "elsewhere.example, 10.9.9.9"}},
        {"the name set",
         "good",
         [](RedisEndpoint& e) { e.tlsOptions.serverName = "redis.office.lan"; },
         TlsRefusalKind::NameNotHeld,
         {"does not name redis.office.lan", "localhost, 127.0.0.1"}},
        {"no client certificate",
         "clientauth",
         [](RedisEndpoint&) {},
         TlsRefusalKind::ClientCertAsked,
         {"asks for a client certificate"}},
        {"a PFX with a wrong password",
         "clientauth",
         [this](RedisEndpoint& e) {
             // The file exists and is a PFX, so the wrong password alone must make it unreadable.
             // The lambda uses the fixture through this, which is valid because it runs inside the
             // test.
             e.tlsOptions.clientCert = redis->Path("client.pfx");
             e.tlsOptions.clientCertPassword = "wrong";
         },
         TlsRefusalKind::PfxUnreadable,
         {"client.pfx could not be read", "wrong password"}},
        {"not a PFX",
         "clientauth",
         [this](RedisEndpoint& e) { e.tlsOptions.clientCert = redis->Path("wrong.pfx"); },
         TlsRefusalKind::PfxUnreadable,
         {"wrong.pfx could not be read", "not a PFX"}},
        {"a CA file that is not there",
         "good",
         [this](RedisEndpoint& e) { e.tlsOptions.caFile = redis->Path("none.pem"); },
         TlsRefusalKind::CaFileUnreadable,
         {"none.pem could not be read"}},
    };
    for (const Case& c : cases) {
        // The log is counted only for servers other than "good", and it is cleared here so that an
        // entry found afterwards belongs to this case. A case on "good" clears the log of "other"
        // instead and skips the count.
        const std::string watched = std::string(c.server) == "good" ? "other" : c.server;
        redis->Admin(watched, {"ACL", "LOG", "RESET"});
        RedisEndpoint endpoint = redis->Endpoint(c.server, "harvex");
        // Redis logs failed logins, not successful ones. With the right password, a login sent too
        // early would leave no trace, and the count of 0 would prove nothing.
        endpoint.password = "a wrong password the server would log";
        c.change(endpoint);
        RedisConnection connection;
        const std::optional<RedisError> failed = connection.Open(endpoint);
        ASSERT_TRUE(failed) << c.name;
        EXPECT_EQ(failed->kind, RedisErrorKind::Refused) << c.name << ": " << failed->text;
        // Has to hold before the kind is read, and it shows that the link was refused over TLS and
        // not by the login.
        ASSERT_TRUE(failed->tls) << c.name << ": " << failed->text;
        EXPECT_EQ(failed->tls->kind, c.kind) << c.name << ": " << failed->text;
        for (const std::string& part : c.says) {
            EXPECT_NE(failed->text.find(part), std::string::npos) << c.name << ": " << failed->text;
        }
        EXPECT_FALSE(connection.IsOpen()) << c.name;
        if (std::string(c.server) != "good") {
            EXPECT_EQ(FailedLogins(c.server), 0u) << c.name << ": the login was sent";
        }
    }
}

TEST_F(TlsLinkTest, APlainServerIsNotTakenForTlsAndHearsNoLogin) {
    // A plain Redis reads the handshake as a command: it answers an error, or nothing
    // until the time runs out, as the bytes fall.
    redis->Admin("other", {"ACL", "LOG", "RESET"});
    RedisEndpoint endpoint = redis->Endpoint("other", "harvex");
    // Points the TLS client at the port where the same server speaks plain Redis, so the log read
    // through Admin is the log of the server that received the handshake.
    endpoint.port = static_cast<uint16_t>(std::stoi(redis->Line("other.admin-port")));
    endpoint.password = "a wrong password the server would log";
    // Bounds the wait to a second for the case in which the server takes the handshake for an
    // unfinished command and stays silent. Both outcomes must end in the same message.
    endpoint.replyTimeoutMs = 1000;
    RedisConnection connection;
    const std::optional<RedisError> failed = connection.Open(endpoint);
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->text.find("not speak TLS"), std::string::npos) << failed->text;
    EXPECT_FALSE(connection.IsOpen());
    EXPECT_EQ(FailedLogins("other"), 0u);
}

TEST_F(TlsLinkTest, ThePlainLinkToATlsServerSaysSo) {
    RedisEndpoint endpoint = redis->Endpoint("good", "harvex");
    endpoint.tls = false;
    RedisConnection connection;
    const std::optional<RedisError> failed = connection.Open(endpoint);
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->text.find("speaks TLS only"), std::string::npos) << failed->text;
}

TEST_F(TlsLinkTest, WithTheClientCertificateItLogsIn) {
    RedisEndpoint endpoint = redis->Endpoint("clientauth", "harvex");
    endpoint.tlsOptions.clientCert = redis->Path("client.pfx");
    endpoint.tlsOptions.clientCertPassword = redis->Line("client.pass");
    RedisConnection connection;
    // Opens the same connection object twice without closing it in between. The PING in each round
    // shows that the link works beyond the login.
    for (int round = 0; round < 2; ++round) {  // the second with the credentials kept
        const std::optional<RedisError> failed = connection.Open(endpoint);
        ASSERT_FALSE(failed) << failed->text;
        const RedisResult ping = connection.Run({"PING"});
        ASSERT_FALSE(ping.error) << ping.error->text;
        EXPECT_EQ(ping.reply.text, "PONG");
    }
}

TEST_F(TlsLinkTest, AReadKeepsItsDeadlineAndEndsOnInterrupt) {
    RedisConnection connection;
    ASSERT_FALSE(connection.Open(redis->Endpoint("good", "harvex")));
    // "$" asks only for entries added from now on, and nothing writes to this stream, so the
    // server stays silent for 3000 ms. Ending in under 2500 ms therefore means that the client
    // stopped waiting by itself.
    const RedisCommand block{"XREAD", "BLOCK", "3000", "STREAMS", "harvex:tls-test:quiet", "$"};
    auto start = std::chrono::steady_clock::now();
    // The 300 ms given here run out long before the server's own 3000 ms, and the result is
    // TryAgain.
    RedisResult r = connection.Run(block, 300);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind, RedisErrorKind::TryAgain);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));

    // Starts on a fresh link, where the late answer to the XREAD above cannot be taken for the
    // next reply.
    ASSERT_FALSE(connection.Open(redis->Endpoint("good", "harvex")));
    std::thread interrupter([&] {
        // Gives Run time to send the command and block, so that the interrupt meets a waiting
        // read.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        connection.Interrupt();
    });
    start = std::chrono::steady_clock::now();
    // The deadline of 10000 ms lies beyond both the server's block time and the limit checked
    // below, so only the interrupt can end the read in time.
    r = connection.Run(block, 10000);
    // Joins before the assertions, since a failed one returns from the test and destroying a
    // thread that was not joined ends the process.
    interrupter.join();
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind, RedisErrorKind::Interrupted);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500));
}

}  // namespace
