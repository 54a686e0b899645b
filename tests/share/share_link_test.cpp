// The sharing link against the real test server: every reply that the server gives
// while it cannot serve is ridden out with a back-off and said in the server's words;
// the refusals stop sharing with what the user must change, and are tried again when
// asked or after their wait; a back-off reaches its cap and comes back soon after the
// server does. Driven step by step from the test's thread, with short waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "share/share_engine.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_redis.h"

namespace {

class NoLists final : public ShareListTarget {
  public:
    void AddShared(ListKind, std::string_view text, std::string_view, int32_t) override {
        seen.emplace_back(text);
    }
    void RenewShared(ListKind, std::string_view, std::string_view, int32_t) override {}
    std::vector<std::string> seen;
};

constexpr ShareLinkLimits FastLimits{50, 400, 300, 1000};

class ShareLinkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string whyNot;
        redis = TestRedis::FromEnvironment(whyNot);
        ASSERT_TRUE(redis) << whyNot;
        ASSERT_TRUE(redis->Control("up"));
        static int counter = 0;
        settings.host = "127.0.0.1";
        settings.port = redis->Port();
        settings.user = "harvex";
        settings.password = redis->Password("harvex");
        settings.group = "link-test-" + std::to_string(++counter) + "-" +
                         std::to_string(SteadyMilliseconds() % 1000000);
        settings.streamLength = 1000;
        settings.connectTimeoutMs = 500;
    }
    void TearDown() override {
        if (redis && redis->Control("up")) {
            Admin({"REPLICAOF", "NO", "ONE"});
            Admin({"CONFIG", "SET", "maxmemory", "0"});
            Admin({"CONFIG", "SET", "min-replicas-to-write", "0"});
        }
    }
    void Admin(const RedisCommand& command) {
        const RedisResult r = redis->Admin(command);
        ASSERT_FALSE(r.error) << r.error->text;
    }

    std::unique_ptr<ShareEngine> Engine(const ShareSettings& s, const std::string& name) {
        auto engine = std::make_unique<ShareEngine>(
            s, ShareFiles{home / (name + "_outbox.jnl"), home / (name + "_state.txt")}, name);
        engine->SetLinkLimits(FastLimits);
        engine->Open();
        return engine;
    }
    // Steps the engines until done holds; false after limitMs.
    static bool StepUntil(std::vector<ShareEngine*> engines, const std::function<bool()>& done,
                          int limitMs = 20000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            for (ShareEngine* e : engines) {
                e->FlushOutbox();  // what is published goes out once written
                e->RunNetworkStep(10);
            }
            if (done()) {
                return true;
            }
        }
        return false;
    }
    static bool Has(const ShareEngine& e, ShareLinkState state, const std::string& part) {
        const ShareStatus s = e.Status();
        return s.state == state && s.problem.find(part) != std::string::npos;
    }
    static std::string Said(ShareEngine& e) {
        std::string all;
        for (const std::string& line : e.TakeTraceLines()) {
            all += line + "\n";
        }
        return all;
    }

    std::optional<TestRedis> redis;
    ShareSettings settings;
    TempDir home;
};

TEST_F(ShareLinkTest, EveryReplyOfAServerThatCannotServeIsRiddenOutInTheServersWords) {
    struct Case {
        const char* name;
        std::vector<RedisCommand> spoil;
        std::vector<RedisCommand> mend;
        std::string said;  // on the notice line while it lasts
    };
    const std::string adds = "harvex:" + settings.group + ":adds";
    const std::vector<Case> cases = {
        {"a replica", {{"REPLICAOF", "127.0.0.1", "1"}}, {{"REPLICAOF", "NO", "ONE"}}, "READONLY"},
        {"no memory",
         {{"CONFIG", "SET", "maxmemory", "1"}},
         {{"CONFIG", "SET", "maxmemory", "0"}},
         "OOM"},
        {"too few replicas",
         {{"CONFIG", "SET", "min-replicas-to-write", "1"}},
         {{"CONFIG", "SET", "min-replicas-to-write", "0"}},
         "NOREPLICAS"},
        {"a key of another type", {{"SET", adds, "x"}}, {{"DEL", adds}}, "WRONGTYPE"},
    };
    auto a = Engine(settings, "a");
    auto b = Engine(settings, "b");
    NoLists lists;
    ASSERT_TRUE(StepUntil({a.get(), b.get()}, [&] {
        return a->Status().state == ShareLinkState::Connected &&
               b->Status().state == ShareLinkState::Connected;
    }));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const RedisCommand& command : c.spoil) {
            Admin(command);
        }
        a->PublishAdd(ListKind::Subject, "t" + std::to_string(n), "p", 1);
        ASSERT_TRUE(StepUntil({a.get()}, [&] {
            return Has(*a, ShareLinkState::Connecting, c.said);
        })) << a->Status().problem;
        // The first write the server refuses: the XADD, or the epoch key's SET after the
        // link was made again.
        const std::string problem = a->Status().problem;
        EXPECT_NE(problem.find("the server answered "), std::string::npos) << problem;
        EXPECT_NE(problem.find(" on harvex:" + settings.group + ":"), std::string::npos)
            << "the key is named: " << problem;
        EXPECT_NE(problem.find("trying again in"), std::string::npos) << problem;
        EXPECT_EQ(a->Status().outboxWaiting, 1u);
        for (const RedisCommand& command : c.mend) {
            Admin(command);
        }
        ++n;
        ASSERT_TRUE(StepUntil({a.get(), b.get()}, [&] {
            b->ApplyRemote(lists);
            return lists.seen.size() == static_cast<std::size_t>(n);
        })) << a->Status().problem;
        EXPECT_EQ(lists.seen.back(), "t" + std::to_string(n - 1));
        EXPECT_EQ(a->Status().state, ShareLinkState::Connected);
    }
}

TEST_F(ShareLinkTest, ARefusalSaysWhatToChangeAndIsTriedAgainWhenAskedOrAfterItsWait) {
    // A user whose ACL has neither this group's keys nor XINFO STREAM.
    const std::string password = "p-" + settings.group;
    Admin({"ACL", "SETUSER", settings.group, "on", ">" + password, "resetkeys", "~harvex:other:*",
           "-@all", "+xadd", "+xread", "+xrange", "+get", "+set", "+ping", "+role", "+wait"});
    ShareSettings limited = settings;
    limited.user = settings.group;
    limited.password = password;
    auto a = Engine(limited, "a");
    ASSERT_TRUE(StepUntil({a.get()}, [&] {
        return Has(*a, ShareLinkState::Refused,
                   "does not let this user at the keys of group " + settings.group);
    })) << a->Status().problem;
    std::string said = Said(*a);
    EXPECT_NE(said.find("stopped"), std::string::npos) << said;

    // The ACL mended on the server: the next try (asked, as "Try the connection" asks)
    // works; XINFO STREAM is still missing, which is said once with what it turns off.
    Admin({"ACL", "SETUSER", settings.group, "~harvex:" + settings.group + ":*"});
    a->RetryNow();
    ASSERT_TRUE(StepUntil({a.get()}, [&] {
        return a->Status().state == ShareLinkState::Connected;
    })) << a->Status().problem;
    said = Said(*a);
    EXPECT_NE(said.find("lacks the command xinfo|stream"), std::string::npos) << said;
    EXPECT_NE(said.find("lost entries of the streams is off"), std::string::npos) << said;
    const std::vector<std::string> notices = a->Status().notices;
    EXPECT_TRUE(std::any_of(notices.begin(), notices.end(), [](const std::string& n) {
        return n.find("xinfo|stream") != std::string::npos;
    })) << "on the notice line too";

    // A command the ACL lacks; then the refusal's own wait (short here) tries again.
    Admin({"ACL", "SETUSER", settings.group, "-xadd"});
    a->PublishAdd(ListKind::Subject, "x", "p", 1);
    ASSERT_TRUE(StepUntil({a.get()}, [&] {
        return Has(*a, ShareLinkState::Refused, "lacks the command xadd");
    })) << a->Status().problem;
    Admin({"ACL", "SETUSER", settings.group, "+xadd"});
    ASSERT_TRUE(StepUntil({a.get()}, [&] { return a->Status().outboxWaiting == 0; }))
        << a->Status().problem;
    EXPECT_EQ(Said(*a).find("xinfo|stream"), std::string::npos) << "said once";
    Admin({"ACL", "DELUSER", settings.group});

    // The login refused: the words say why, in the user's terms, never with the password.
    struct Case {
        std::string password;
        bool unreadable;
        std::string said;
    };
    const Case cases[] = {
        {"not-the-password-9", false, "the password is wrong"},
        {"", true, "stored scrambled and no key phrase is set to read it"},
    };
    for (const Case& c : cases) {
        ShareSettings wrong = settings;
        wrong.password = c.password;
        wrong.passwordUnreadable = c.unreadable;
        a->ChangeSettings(wrong);
        ASSERT_TRUE(StepUntil({a.get()}, [&] { return Has(*a, ShareLinkState::Refused, c.said); }))
            << a->Status().problem;
        if (!c.password.empty()) {
            EXPECT_EQ(a->Status().problem.find(c.password), std::string::npos);
            EXPECT_EQ(Said(*a).find(c.password), std::string::npos);
        }
    }
    // The same settings again (OK in the dialog) try again at once.
    ShareSettings wrong = settings;
    wrong.password = "not-the-password-9";
    a->ChangeSettings(wrong);
    Said(*a);
    ASSERT_TRUE(StepUntil({a.get()}, [&] { return Has(*a, ShareLinkState::Refused, "wrong"); }));
}

TEST_F(ShareLinkTest, TheBackOffReachesItsCapAndComesBackSoonAfterTheServer) {
    auto a = Engine(settings, "a");
    ASSERT_TRUE(
        StepUntil({a.get()}, [&] { return a->Status().state == ShareLinkState::Connected; }));
    ASSERT_TRUE(redis->Control("down"));
    a->PublishAdd(ListKind::Subject, "waits", "p", 1);
    ASSERT_TRUE(StepUntil({a.get()}, [&] {
        return Has(*a, ShareLinkState::Connecting,
                   "trying again in " + std::to_string(FastLimits.maxRetryMs) + " ms");
    })) << a->Status().problem;
    // Stays at the cap.
    StepUntil(
        {a.get()}, [&] { return false; }, 1000);
    EXPECT_TRUE(Has(*a, ShareLinkState::Connecting,
                    "trying again in " + std::to_string(FastLimits.maxRetryMs) + " ms"))
        << a->Status().problem;
    ASSERT_TRUE(redis->Control("up"));
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(StepUntil({a.get()}, [&] { return a->Status().outboxWaiting == 0; }));
    EXPECT_LT(std::chrono::steady_clock::now() - back,
              std::chrono::milliseconds(FastLimits.maxRetryMs + 1000));
}

}  // namespace
