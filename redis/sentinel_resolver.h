// Finding the master of a replicated Redis through its sentinels (Redis Sentinel), and
// opening a connection to it: each sentinel in turn is asked for the master's address
// (SENTINEL get-master-addr-by-name), the address is connected to and logged in, and ROLE
// must say "master" there. A sentinel that does not answer, an address that refuses the
// connection and a node that is not the master (a failover under way, or a sentinel that
// has not heard of it yet) each send the search on to the next sentinel. Portable, over
// RedisConnection; it never traces and never puts a password in a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "redis/redis_connection.h"

struct RedisAddress {
    std::string host;
    uint16_t port = 0;

    bool operator==(const RedisAddress&) const = default;
};

// "host:port"
std::string AddressText(const RedisAddress& address);

// At most this many sentinels in one list (a few are usual: 3 or 5).
inline constexpr std::size_t MaxSentinels = 16;

// A list of sentinels as the settings hold it: "host:port" items separated by commas,
// blanks around an item allowed, an empty text an empty list. The host is a name or an
// IPv4 address (printable, no blanks, no ':'); the port 1 to 65535.
struct SentinelListParse {
    std::vector<RedisAddress> sentinels;
    std::optional<std::string> problem;  // for the user, naming the item at fault
};
SentinelListParse ParseSentinelList(std::string_view text);

// What a data node says of itself: whether it is a master, and its replication id (from
// INFO replication; empty when INFO is not allowed). A new master, whether at a new
// address or at the old one, has another replication id.
struct NodeRole {
    bool master = false;
    std::string role;           // ROLE's first word: "master", "slave", "sentinel"
    std::string replicationId;  // master_replid, or empty
};
// Asks an open connection. An error is the ROLE command's (a link lost, a refusal);
// INFO that is refused only leaves the replication id empty.
struct NodeRoleResult {
    NodeRole node;
    std::optional<RedisError> error;
};
NodeRoleResult AskRole(RedisConnection& connection);

// The master_replid line of an INFO replication text; empty when there is none.
std::string ReplicationIdOf(std::string_view info);

// The master a connection was opened to.
struct MasterFound {
    RedisAddress address;
    std::string replicationId;  // empty when INFO is not allowed
};

struct SentinelSetup {
    std::vector<RedisAddress> sentinels;
    std::string masterName;
    std::string user;      // logs in to the sentinels when user or password is set
    std::string password;  // with an empty user: AUTH password (the default user)
};

class SentinelResolver {
  public:
    explicit SentinelResolver(SentinelSetup setup);

    // Opens connection to the master. dataNode gives the login and time-outs for the data
    // nodes (its host and port are not used); the sentinels take the same time-outs.
    // Starts with the sentinel that answered last. On success foundOut says where the
    // master is. Errors: Refused when the data node refused the login or ROLE, or when
    // every sentinel that answered refused the login or the command (retrying cannot help
    // until the settings change); TryAgain otherwise (no sentinel answered, none knows
    // the master yet, its address does not answer or is not the master), with the last
    // reason in the text.
    std::optional<RedisError> OpenMaster(RedisConnection& connection, const RedisEndpoint& dataNode,
                                         MasterFound& foundOut);
    // Where the sentinels name the master now: the first answer of a sentinel, asked in
    // turn from the one that answered last, with the time-outs of timeouts. An error
    // (the last sentinel's) when none answered.
    std::optional<RedisError> AskMaster(const RedisEndpoint& timeouts, RedisAddress& addressOut);

  private:
    // The master's address as sentinel number index names it, or an error.
    std::optional<RedisAddress> AskSentinel(std::size_t index, const RedisEndpoint& timeouts,
                                            RedisError& errorOut);

    SentinelSetup setup;
    std::size_t preferred = 0;  // the sentinel that answered last
};
