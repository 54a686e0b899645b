// The replicated test server that the sentinels fixture started
// (tests/support/sentinel_fixture.sh), as a native test program sees it: the sentinels'
// list and the master's name as the settings would hold them, the logins, and the
// fixture script's commands to find, kill and restart data nodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "redis/redis_connection.h"
#include "redis/sentinel_resolver.h"

class TestSentinels {
  public:
    // The fixture's servers; none (with why in whyNotOut) when the variables are not set
    // or its folder cannot be read.
    static std::optional<TestSentinels> FromEnvironment(std::string& whyNotOut);
    // The servers the script started in dir (a benchmark's own).
    static std::optional<TestSentinels> FromFolder(const std::string& dir,
                                                   const std::string& script,
                                                   std::string& whyNotOut);

    // "127.0.0.1:PORT,..." of the three sentinels.
    const std::string& SentinelList() const { return sentinels; }
    const std::string& MasterName() const { return masterName; }
    // The sentinels as the resolver takes them, with the lookup user's login.
    SentinelSetup Setup() const;
    // The login of user harvex (or admin) on the data nodes; host and port are left
    // for the resolver.
    RedisEndpoint DataLogin(const std::string& user) const;
    // The sentinels' lookup user ("harvex") and its password.
    std::string LookupPassword() const;
    // Data node n (1 to 3) as admin.
    RedisEndpoint NodeEndpoint(int n) const;
    uint16_t NodePort(int n) const;

    // Sentinel n (1 to 3) as its all-powerful user; runs one command on a new connection.
    RedisResult SentinelAdmin(int n, const RedisCommand& command) const;

    // The node the sentinels name as master now (1 to 3), or 0.
    int MasterNode() const;
    // Data node n killed at once (as a crash) / started again at its port. True when
    // the script succeeded.
    bool Kill(int n) const;
    bool Up(int n) const;
    // Data node n stopped where it stands (SIGSTOP), so that it falls behind, and let go
    // on (SIGCONT).
    bool Pause(int n) const;
    bool Resume(int n) const;
    // Waits up to ms until the master has two replicas in sync (after a node came back).
    bool AwaitReplicas(int ms) const;

  private:
    bool Script(const std::string& words) const;
    std::string Read(const std::string& file) const;

    std::string dir;
    std::string script;
    std::string sentinels;
    std::string masterName;
};
