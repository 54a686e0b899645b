/*
 * Opens a connection to the fixed host and port or to the master that a resolver finds, and
 * reports the node reached. The constructor settles the way once: a problem, a resolver, or
 * neither, which means the fixed server. Open follows that choice at each call, and
 * IsAnotherMaster compares two nodes reported so.
 */
#include "share/share_server.h"

bool IsAnotherMaster(const ShareNode& before, const ShareNode& now) {
    if (before.address.empty()) {
        return false;
    }
    if (before.address != now.address) {
        return true;
    }
    // An unknown id on either side is no change: the same address with ids "" and "abc" gives
    // false.
    return !before.replicationId.empty() && !now.replicationId.empty() &&
           before.replicationId != now.replicationId;
}

ShareServerFinder::ShareServerFinder(const ShareSettings& settings) : settings(settings) {
    SentinelListParse parsed = ParseSentinelList(settings.sentinels);
    if (parsed.problem) {
        problem = *parsed.problem;
    } else if (!parsed.sentinels.empty()) {
        if (settings.masterName.empty()) {
            problem = "no master name is set for the sentinels";
        } else {
            resolver.emplace(SentinelSetup{std::move(parsed.sentinels), settings.masterName,
                                           settings.sentinelUser, settings.sentinelPassword});
        }
    }
}

std::string ShareServerFinder::Where() const {
    // Tests the text and not the resolver, so a malformed list is still named to the user.
    if (!settings.sentinels.empty()) {
        return "the master " + settings.masterName + " of the sentinels " + settings.sentinels;
    }
    return settings.host + ":" + std::to_string(settings.port);
}

std::optional<RedisError> ShareServerFinder::Open(RedisConnection& connection,
                                                  const RedisEndpoint& login, ShareNode& nodeOut) {
    if (problem) {
        // An earlier connection must not stay open under settings that name no server.
        connection.Close();
        return RedisError{RedisErrorKind::Refused, *problem};
    }
    if (resolver) {
        MasterFound found;
        if (std::optional<RedisError> failed = resolver->OpenMaster(connection, login, found)) {
            return failed;
        }
        nodeOut = ShareNode{AddressText(found.address), found.replicationId};
        return std::nullopt;
    }
    // A copy, so the caller's login keeps its own host and port.
    RedisEndpoint endpoint = login;
    endpoint.host = settings.host;
    endpoint.port = settings.port;
    if (std::optional<RedisError> failed = connection.Open(endpoint)) {
        return failed;
    }
    // The replication id tells a server that changed under the same address (one behind
    // a moving address, or one restarted afresh). A user that may not run INFO only
    // leaves it unknown.
    RedisResult info = connection.Run({"INFO", "replication"});
    // Only TryAgain fails the open, and nodeOut is then left as it was. Another error, such as a
    // refused INFO, leaves just the replication id empty.
    if (info.error && info.error->kind == RedisErrorKind::TryAgain) {
        return info.error;
    }
    nodeOut = ShareNode{
        settings.host + ":" + std::to_string(settings.port),
        info.error || !info.reply.IsText() ? std::string() : ReplicationIdOf(info.reply.text)};
    return std::nullopt;
}

bool ShareServerFinder::NamedElsewhere(const RedisEndpoint& login, const ShareNode& node) {
    RedisAddress named;
    // AskMaster gives an error or nothing, so the address is compared only after it succeeded.
    return resolver && !resolver->AskMaster(login, named) && AddressText(named) != node.address;
}
