// The test redis-server that the redis fixture started (tests/support/redis_fixture.sh),
// as a test program sees it: its port and users from the folder named by
// HARVEX_REDIS_DIR, a connection as any of its users, and stopping and starting it again
// through the fixture's supervisor (so that a test under Wine can do it too).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "redis/redis_connection.h"

class TestRedis {
  public:
    // The fixture's server; none (with why in whyNotOut) when the variables are not set
    // or its folder cannot be read.
    static std::optional<TestRedis> FromEnvironment(std::string& whyNotOut);
    // The server the script started in dir (a benchmark's own).
    static std::optional<TestRedis> FromFolder(const std::string& dir, std::string& whyNotOut);

    uint16_t Port() const { return port; }
    // The password of user harvex, reader or admin.
    std::string Password(const std::string& user) const;
    // Where to connect as user (127.0.0.1, the port, the user's password).
    RedisEndpoint Endpoint(const std::string& user) const;
    // Runs one command as admin on a new connection.
    RedisResult Admin(const RedisCommand& command) const;

    // The fixture script's commands: "down" (killed, as a crash), "up" (started again
    // at the same port), "restart keep" or "restart drop"; waits until it has run (40 s
    // at most). True when it succeeded.
    bool Control(const std::string& command) const;

  private:
    std::string dir;
    uint16_t port = 0;
};
