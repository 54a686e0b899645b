// Where the sharing link connects, and which node it reached: the server at host and
// port, or the master that its sentinels name (redis/sentinel_resolver.h). The link keeps
// one ShareServerFinder for as long as its settings hold and asks it at every connect;
// the node it reports tells a new master (another address, or another replication id)
// from the one before, so that what the old one had not confirmed is published again.
#pragma once

#include <optional>
#include <string>

#include "redis/redis_connection.h"
#include "redis/sentinel_resolver.h"
#include "share/share_link_settings.h"

// The node a connection reached.
struct ShareNode {
    std::string address;        // "host:port"
    std::string replicationId;  // empty when the server does not say (INFO not allowed)
};

// Whether now is another master than before: another address, or another replication id
// where both are known. Never for an empty before (the first connect).
bool IsAnotherMaster(const ShareNode& before, const ShareNode& now);

class ShareServerFinder {
  public:
    explicit ShareServerFinder(const ShareSettings& settings);

    // Why the settings name no server (a malformed list of sentinels), or none.
    const std::optional<std::string>& Problem() const { return problem; }
    bool ThroughSentinels() const { return resolver.has_value(); }
    // Where the link goes, for the user: "host:port", or "the master NAME of the
    // sentinels host:port,...".
    std::string Where() const;

    // Opens connection (closing an earlier one) with the login and time-outs of login
    // (its host and port are not used), and says in nodeOut which node it reached.
    // Errors as RedisConnection::Open and SentinelResolver::OpenMaster sort them; a
    // malformed list of sentinels is Refused.
    std::optional<RedisError> Open(RedisConnection& connection, const RedisEndpoint& login,
                                   ShareNode& nodeOut);

    // Through sentinels: whether they now name another master than node (a failover that
    // left the old one running for a while). False when they cannot be asked.
    bool NamedElsewhere(const RedisEndpoint& login, const ShareNode& node);

  private:
    ShareSettings settings;
    std::optional<std::string> problem;
    std::optional<SentinelResolver> resolver;
};
