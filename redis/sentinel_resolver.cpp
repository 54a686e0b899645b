/*
 * Finds the current master by asking the sentinels one after another, then proves it by connecting
 * and reading its ROLE. ParseSentinelList turns the settings text into addresses, AskSentinel puts
 * one question to one sentinel over a connection of its own, and OpenMaster and AskMaster loop
 * over AskSentinel. Both loops start at preferred and wrap round, and both move preferred to the
 * sentinel whose answer they accepted. OpenMaster accepts an address only after AskRole confirms
 * it, while AskMaster takes the first usable address without visiting it.
 */
#include "redis/sentinel_resolver.h"
#include "util/unsigned_decimal.h"

#include <algorithm>
#include <utility>

namespace {

// The result is a view into the same characters, so it lives no longer than the text passed in.
// Blanks inside the text stay.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Turns away blanks, control characters and DEL. Bytes from 0x80 up fail too: as a signed char
// they are negative and fail the first test, as an unsigned one they fail the second.
bool IsHostChar(char c) {
    return c > ' ' && c < 0x7F && c != ':' && c != ',';
}

// 1 to 65535 from 1 to 5 decimal digits; 0 otherwise.
uint16_t PortOf(std::string_view text) {
    // The length test comes first, so "000080" is refused although its value is in range. A parsed
    // 0 and a failed parse both come out as 0, which callers take as "no port".
    const std::optional<uint64_t> port =
        text.size() <= 5 ? ParseUnsignedDecimal(text, 65535) : std::nullopt;
    return port ? static_cast<uint16_t>(*port) : 0;
}

RedisError Error(RedisErrorKind kind, std::string text) {
    return RedisError{kind, std::move(text)};
}

}  // namespace

std::string AddressText(const RedisAddress& address) {
    return address.host + ":" + std::to_string(address.port);
}

SentinelListParse ParseSentinelList(std::string_view text) {
    SentinelListParse result;
    // A text of blanks alone is an empty list without a problem. Past this point every item must
    // be valid, so "a:1," fails on the empty item after its comma.
    if (Trimmed(text).empty()) {
        return result;
    }
    std::size_t start = 0;
    for (;;) {
        // For "a:6379 , b:6380" the comma is at 7, the item is trimmed to "a:6379" and the next
        // search starts at 8.
        const std::size_t comma = text.find(',', start);
        const std::string_view item = Trimmed(text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // The last colon divides host and port. In "a:b:80" the host becomes "a:b", which
        // IsHostChar then refuses for its colon.
        const std::size_t colon = item.rfind(':');
        const std::string_view host =
            colon == std::string_view::npos ? item : item.substr(0, colon);
        const uint16_t port = colon == std::string_view::npos ? 0 : PortOf(item.substr(colon + 1));
        if (host.empty() || !std::all_of(host.begin(), host.end(), IsHostChar) || port == 0) {
            // Addresses gathered so far are dropped, so a result holds either the whole list or a
            // problem, never part of a list. The item is cut to 80 characters to keep the message
            // short.
            result.sentinels.clear();
            result.problem = "the sentinel \"" + std::string(item.substr(0, 80)) +
                             "\" is not of the form host:port (a port from 1 to 65535)";
            return result;
        }
        // Tested before the push: the 16th sentinel still goes in and the 17th ends the parse.
        if (result.sentinels.size() == MaxSentinels) {
            result.sentinels.clear();
            result.problem = "at most " + std::to_string(MaxSentinels) + " sentinels may be listed";
            return result;
        }
        result.sentinels.push_back(RedisAddress{std::string(host), port});
        if (comma == std::string_view::npos) {
            return result;
        }
        start = comma + 1;
    }
}

// Walks the text line by line and matches the key only at the start of a line. The colon belongs
// to the key, so a "master_replid2:" line does not match. A last line without a newline is read as
// well.
std::string ReplicationIdOf(std::string_view info) {
    constexpr std::string_view key = "master_replid:";
    std::size_t at = 0;
    while (at < info.size()) {
        std::size_t end = info.find('\n', at);
        if (end == std::string_view::npos) {
            end = info.size();
        }
        std::string_view line = info.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.substr(0, key.size()) == key) {
            // At most 64 characters of the value are kept, whatever the server sent.
            return std::string(line.substr(key.size(), 64));
        }
        at = end + 1;
    }
    return {};
}

NodeRoleResult AskRole(RedisConnection& connection) {
    // Both commands go out in one pipeline, and the results are read in the same order: r[0] is
    // ROLE's, r[1] INFO's.
    std::vector<RedisResult> r = connection.RunPipeline({{"ROLE"}, {"INFO", "replication"}});
    NodeRoleResult result;
    if (r[0].error) {
        result.error = std::move(r[0].error);
        return result;
    }
    const RespReply& role = r[0].reply;
    // ROLE answers with an array whose first element is the role word. Any other shape leaves role
    // empty and master false, without an error.
    if (role.IsArray() && !role.elements.empty() && role.elements[0].IsText()) {
        result.node.role = role.elements[0].text.substr(0, 32);
    }
    result.node.master = result.node.role == "master";
    // An INFO reply that was kept as Oversized is not text, so it also leaves the id empty.
    if (!r[1].error && r[1].reply.IsText()) {
        result.node.replicationId = ReplicationIdOf(r[1].reply.text);
    }
    return result;
}

SentinelResolver::SentinelResolver(SentinelSetup setup) : setup(std::move(setup)) {}

// On failure errorOut is filled and nothing is returned; on success errorOut is left as it was.
// The caller must pass an index below the number of sentinels.
std::optional<RedisAddress> SentinelResolver::AskSentinel(std::size_t index,
                                                          const RedisEndpoint& timeouts,
                                                          RedisError& errorOut) {
    const RedisAddress& sentinel = setup.sentinels[index];
    const std::string where = "the sentinel at " + AddressText(sentinel);
    // Copies the data node's settings for its time-outs, then replaces the login as well as the
    // address, so the data node's user and password are not used for a sentinel.
    RedisEndpoint endpoint = timeouts;
    endpoint.host = sentinel.host;
    endpoint.port = sentinel.port;
    endpoint.user = setup.user;
    endpoint.password = setup.password;
    RedisConnection connection;
    if (std::optional<RedisError> failed = connection.Open(endpoint)) {
        errorOut = Error(failed->kind, where + ": " + failed->text);
        return std::nullopt;
    }
    RedisResult r = connection.Run({"SENTINEL", "get-master-addr-by-name", setup.masterName});
    if (r.error) {
        // Only a refusal keeps its kind, since OpenMaster counts refusals to decide whether
        // retrying can help. Any other failure of the command becomes TryAgain.
        errorOut = Error(r.error->kind == RedisErrorKind::Refused ? RedisErrorKind::Refused
                                                                  : RedisErrorKind::TryAgain,
                         where + ": " + r.error->text);
        return std::nullopt;
    }
    if (r.reply.type == RespType::Nil) {
        errorOut =
            Error(RedisErrorKind::TryAgain, where + " knows no master named " + setup.masterName);
        return std::nullopt;
    }
    const RespReply& reply = r.reply;
    RedisAddress address;
    if (reply.IsArray() && reply.elements.size() == 2 && reply.elements[0].IsText() &&
        reply.elements[1].IsText()) {
        address.host = reply.elements[0].text;
        address.port = PortOf(reply.elements[1].text);
    }
    // An unexpected reply shape leaves host empty and port 0, so this one test covers both a wrong
    // shape and bad values.
    if (address.host.empty() || address.host.size() > 255 ||
        !std::all_of(address.host.begin(), address.host.end(), IsHostChar) || address.port == 0) {
        errorOut = Error(RedisErrorKind::TryAgain, where + " gave no usable address");
        return std::nullopt;
    }
    return address;
}

std::optional<RedisError> SentinelResolver::OpenMaster(RedisConnection& connection,
                                                       const RedisEndpoint& dataNode,
                                                       MasterFound& foundOut) {
    // Any link the caller still had is closed first, even when the call then fails for want of
    // sentinels.
    connection.Close();
    const std::size_t count = setup.sentinels.size();
    if (count == 0) {
        return Error(RedisErrorKind::Refused, "no sentinel is set");
    }
    std::vector<RedisAddress> tried;
    std::optional<RedisError> last;
    bool anyAnswered = false;
    bool allRefused = true;
    for (std::size_t step = 0; step < count; ++step) {
        // With three sentinels and preferred at 2, the order is 2, 0, 1.
        const std::size_t index = (preferred + step) % count;
        RedisError asked;
        std::optional<RedisAddress> address = AskSentinel(index, dataNode, asked);
        if (!address) {
            // allRefused survives only while each failure is a refusal. A refusal still counts as
            // an answer, because the sentinel was reached.
            if (asked.kind != RedisErrorKind::Refused) {
                allRefused = false;
            } else {
                anyAnswered = true;
            }
            last = asked;
            continue;
        }
        anyAnswered = true;
        allRefused = false;
        // The earlier attempt at this address has already set last, so its reason is kept for the
        // final error.
        if (std::find(tried.begin(), tried.end(), *address) != tried.end()) {
            continue;  // another sentinel named it already, and it would not do
        }
        tried.push_back(*address);
        const std::string where = "the master at " + AddressText(*address);
        RedisEndpoint endpoint = dataNode;
        endpoint.host = address->host;
        endpoint.port = address->port;
        if (std::optional<RedisError> failed = connection.Open(endpoint)) {
            // A refusal by the data node ends the whole search: the same login would be used for
            // whichever address the next sentinel names.
            if (failed->kind == RedisErrorKind::Refused) {
                return Error(RedisErrorKind::Refused, where + ": " + failed->text);
            }
            last = Error(RedisErrorKind::TryAgain, where + ": " + failed->text);
            continue;
        }
        NodeRoleResult role = AskRole(connection);
        if (role.error) {
            connection.Close();
            if (role.error->kind == RedisErrorKind::Refused) {
                return Error(RedisErrorKind::Refused, where + ": " + role.error->text);
            }
            last = Error(RedisErrorKind::TryAgain, where + ": " + role.error->text);
            continue;
        }
        // The link is closed before the next sentinel is asked, so a failed search does not leave
        // the caller connected to a replica.
        if (!role.node.master) {
            connection.Close();
            last = Error(RedisErrorKind::TryAgain,
                         AddressText(*address) + ", which the sentinels name as master, is a " +
                             (role.node.role.empty() ? std::string("node of no known role")
                                                     : role.node.role) +
                             " (a failover under way)");
            continue;
        }
        // Set only once the role is proven, so a sentinel with an outdated address does not become
        // the first choice.
        preferred = index;
        foundOut = MasterFound{*address, role.node.replicationId};
        return std::nullopt;
    }
    // Here every failure was a refusal, so last already has the kind Refused. In a mixed case, say
    // one refusal and one time-out, the kind is forced to TryAgain below.
    if (anyAnswered && allRefused && last) {
        return last;
    }
    if (last) {
        last->kind = RedisErrorKind::TryAgain;
        return last;
    }
    return Error(RedisErrorKind::TryAgain, "no sentinel answered");
}

std::optional<RedisError> SentinelResolver::AskMaster(const RedisEndpoint& timeouts,
                                                      RedisAddress& addressOut) {
    const std::size_t count = setup.sentinels.size();
    // This text is returned only when the list is empty; otherwise each failing AskSentinel
    // overwrites it.
    RedisError last{RedisErrorKind::TryAgain, "no sentinel is set", false};
    for (std::size_t step = 0; step < count; ++step) {
        const std::size_t index = (preferred + step) % count;
        if (std::optional<RedisAddress> address = AskSentinel(index, timeouts, last)) {
            preferred = index;
            addressOut = *address;
            return std::nullopt;
        }
    }
    return last;
}
