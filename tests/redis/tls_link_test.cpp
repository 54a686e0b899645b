// The portable build has no TLS: a link over TLS is refused in so many words, before
// anything is sent.
#include <gtest/gtest.h>

#include "redis/redis_connection.h"
#include "tests/support/test_tls_redis.h"

// The endpoint asks for TLS, so the refusal has to come from the client itself. The kind NoTls
// lets a caller tell this from a server that turned the link down.
TEST(TlsLinkPortable, ThisBuildSaysItHasNoTls) {
    std::string whyNot;
    const std::optional<TestTlsRedis> redis = TestTlsRedis::FromEnvironment(whyNot);
    ASSERT_TRUE(redis) << whyNot;
    RedisConnection connection;
    const std::optional<RedisError> failed = connection.Open(redis->Endpoint("good", "harvex"));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, RedisErrorKind::Refused);
    // Stops before the dereference below, as the tls part is set only for refusals that concern
    // TLS.
    ASSERT_TRUE(failed->tls);
    EXPECT_EQ(failed->tls->kind, TlsRefusalKind::NoTls);
    EXPECT_NE(failed->text.find("this build has no TLS"), std::string::npos) << failed->text;
    EXPECT_FALSE(connection.IsOpen());
}

TEST(TlsLinkPortable, APlainLinkToATlsServerSaysItSpeaksTlsOnly) {
    std::string whyNot;
    const std::optional<TestTlsRedis> redis = TestTlsRedis::FromEnvironment(whyNot);
    ASSERT_TRUE(redis) << whyNot;
    RedisEndpoint endpoint = redis->Endpoint("good", "harvex");
    // Everything else in the endpoint stays as it was, so the missing TLS is the only reason left
    // for the refusal. The client has to work that out from what the server does with plain bytes.
    endpoint.tls = false;
    RedisConnection connection;
    const std::optional<RedisError> failed = connection.Open(endpoint);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, RedisErrorKind::Refused);
    ASSERT_TRUE(failed->tls);
    EXPECT_EQ(failed->tls->kind, TlsRefusalKind::TlsOnly) << failed->text;
    EXPECT_NE(failed->text.find("speaks TLS only"), std::string::npos) << failed->text;
}
