// The test redis-servers speaking TLS that the TLS fixture started
// (tests/support/redis_tls_fixture.sh), as a test program sees them: the folder named by
// HARVEX_TLS_REDIS_DIR with its certificates and PFX files, and for each server (good,
// other, expired, wrongname, clientauth) an endpoint over TLS and a look at it as admin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "redis/redis_connection.h"

class TestTlsRedis {
  public:
    // The fixture's servers; none (with why in whyNotOut) when the variable is not set or
    // its folder cannot be read.
    static std::optional<TestTlsRedis> FromEnvironment(std::string& whyNotOut);

    // A file of the fixture's folder ("ca.pem", "client.pfx", ...), as a path.
    std::string Path(const std::string& file) const { return dir + "/" + file; }
    // The first line of a file of the folder ("client.pass", "harvex.pass").
    std::string Line(const std::string& file) const;
    uint16_t Port(const std::string& server) const;
    // Where to connect to server over TLS as user, trusting the fixture's CA.
    RedisEndpoint Endpoint(const std::string& server, const std::string& user) const;
    // Runs one command as admin on server: on its plain port, or over TLS on "good"
    // (which has none).
    RedisResult Admin(const std::string& server, const RedisCommand& command) const;

  private:
    std::string dir;
};
