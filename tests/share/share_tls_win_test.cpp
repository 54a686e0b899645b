// "Try the connection" over TLS against real servers speaking TLS: it says that it works,
// and a refusal in the same words the link uses.
#include <gtest/gtest.h>

#include "share/share_probe.h"
#include "tests/support/test_tls_redis.h"

namespace {

// Runs ProbeShare against named TLS servers of the test environment and checks its outcome and
// wording. SettingsFor makes settings that differ only in the server's port, with the same login
// and CA file, so a refusal comes from the server's certificate and not from the settings.
ShareSettings SettingsFor(const TestTlsRedis& redis, const std::string& server) {
    ShareSettings s;
    s.host = "127.0.0.1";
    s.port = redis.Port(server);
    s.user = "harvex";
    s.password = redis.Line("harvex.pass");
    s.group = "probe";
    s.connectTimeoutMs = 2000;
    s.tls = true;
    s.caFile = redis.Path("ca.pem");
    return s;
}

}  // namespace

TEST(ShareTlsProbe, ItSaysTheLinkWorksOverTlsOrWhyItWasRefused) {
    std::string whyNot;
    const std::optional<TestTlsRedis> redis = TestTlsRedis::FromEnvironment(whyNot);
    ASSERT_TRUE(redis) << whyNot;
    const ShareProbeResult works = ProbeShare(SettingsFor(*redis, "good"));
    EXPECT_EQ(works.outcome, ShareProbeOutcome::Works) << works.text;
    EXPECT_NE(works.text.find("over TLS"), std::string::npos) << works.text;

    const ShareSettings expired = SettingsFor(*redis, "expired");
    // The dates and the port are part of the expected text, so the port is read from the settings
    // used.
    const ShareProbeResult refused = ProbeShare(expired);
    EXPECT_EQ(refused.outcome, ShareProbeOutcome::Refused);
    EXPECT_EQ(refused.text,
              "The TLS link to the server at 127.0.0.1:" + std::to_string(expired.port) +
                  " was refused: the server's certificate has expired (on "
                  "2020-01-02).");
    // The text is meant to be shown to a user, so the password must not appear in it.
    EXPECT_EQ(refused.text.find(expired.password), std::string::npos);
}
