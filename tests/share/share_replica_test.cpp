// The link on a replicated server (real ones: three data nodes, three sentinels): an
// entry leaves the outbox only once WAIT says a replica holds it, so that while the
// replicas are stopped it waits, and goes once they are back.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "share/share_engine.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_sentinels.h"
#include "tests/support/test_share_settings.h"

namespace {

// Lets the paused data nodes go on, whatever the test did.
class PausedNodes {
  public:
    explicit PausedNodes(const TestSentinels& s) : sentinels(s) {}
    ~PausedNodes() {
        for (int n : paused) {
            sentinels.Resume(n);
        }
    }
    bool Pause(int n) {
        paused.push_back(n);
        return sentinels.Pause(n);
    }

  private:
    const TestSentinels& sentinels;
    std::vector<int> paused;
};

bool StepUntil(ShareEngine& e, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        e.FlushOutbox();
        e.RunNetworkStep(10);
        if (done()) {
            return true;
        }
    }
    return false;
}

TEST(ShareReplicaTest, AnEntryLeavesTheOutboxOnceAReplicaHoldsIt) {
    std::string whyNot;
    std::optional<TestSentinels> sentinels = TestSentinels::FromEnvironment(whyNot);
    ASSERT_TRUE(sentinels) << whyNot;
    ASSERT_TRUE(sentinels->AwaitReplicas(20000));
    ShareSettings s = ShareSettingsThrough(
        *sentinels, "replica-test-" + std::to_string(SteadyMilliseconds() % 1000000));
    s.connectTimeoutMs = 500;
    TempDir home;
    ShareEngine engine(s, ShareFilesIn(home.Path()), "a");
    engine.SetLinkLimits(ShareLinkLimits{50, 400, 300000, 300});
    engine.Open();
    ASSERT_TRUE(StepUntil(engine, [&] {
        return engine.Status().state == ShareLinkState::Connected;
    })) << engine.Status().problem;
    std::string said;
    for (const std::string& line : engine.TakeTraceLines()) {
        said += line + "\n";
    }
    EXPECT_NE(said.find("entries kept once a replica holds them"), std::string::npos) << said;
    engine.PublishAdd(ListKind::Subject, "held by a replica", "p", 1);
    ASSERT_TRUE(StepUntil(engine, [&] { return engine.Status().outboxWaiting == 0; }))
        << engine.Status().problem;

    // The replicas stopped: the master takes the entry, but no replica says it holds it.
    const int master = sentinels->MasterNode();
    ASSERT_NE(master, 0);
    {
        PausedNodes paused(*sentinels);
        for (int n = 1; n <= 3; ++n) {
            if (n != master) {
                ASSERT_TRUE(paused.Pause(n));
            }
        }
        engine.PublishAdd(ListKind::Subject, "not held yet", "p", 1);
        ASSERT_TRUE(StepUntil(engine, [&] {
            const std::string problem = engine.Status().problem;
            return problem.find("no replica holds the entries") != std::string::npos ||
                   problem.find("NOREPLICAS") != std::string::npos;
        })) << engine.Status().problem;
        EXPECT_EQ(engine.Status().outboxWaiting, 1u);
    }
    ASSERT_TRUE(StepUntil(engine, [&] { return engine.Status().outboxWaiting == 0; }))
        << engine.Status().problem;
    engine.Close();
}

}  // namespace
