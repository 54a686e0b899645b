/*
 * Tries settings once on a connection of its own and turns the outcome into a category and one
 * sentence for the user. Settings that cannot work are answered before a connection is opened.
 * After that the finder connects and a short pipeline tests the rights the sharing needs. Connect
 * errors and command errors go through the same sorting, so they read alike.
 */
#include "share/share_probe.h"

#include <algorithm>

#include "redis/redis_connection.h"
#include "share/share_engine.h"
#include "share/share_server.h"

namespace {

ShareProbeResult Answer(ShareProbeOutcome outcome, std::string text) {
    return ShareProbeResult{outcome, std::move(text)};
}

// "The server at ..." as it reads inside a sentence.
std::string InSentence(std::string who) {
    // Only a leading ASCII capital changes: "The server at" becomes "the server at". Empty text is
    // returned as it is.
    if (!who.empty() && who[0] >= 'A' && who[0] <= 'Z') {
        who[0] = static_cast<char>(who[0] - 'A' + 'a');
    }
    return who;
}

// who: "The server at host:port", or the master named by the sentinels.
ShareProbeResult FromError(const RedisError& error, const std::string& who) {
    // Tested before the kind, so a TLS failure is Refused even when its kind is TryAgain.
    if (error.tls) {
        return Answer(ShareProbeOutcome::Refused,
                      "The TLS link to " + InSentence(who) + " was refused: " + error.text + ".");
    }
    // TryAgain is the one kind that gives Unreachable; the others fall through to Refused below.
    if (error.kind == RedisErrorKind::TryAgain) {
        return Answer(ShareProbeOutcome::Unreachable,
                      who + " does not answer: " + error.text + ".");
    }
    return Answer(ShareProbeOutcome::Refused, who + " refused: " + error.text + ".");
}

}  // namespace

ShareProbeResult ProbeShare(const ShareSettings& settings) {
    ShareServerFinder finder(settings);
    // This must come before the host check: with a problem there is no resolver, so an empty host
    // would otherwise be answered with "No server is set."
    if (finder.Problem()) {
        return Answer(ShareProbeOutcome::Unusable,
                      "The sentinels cannot be used: " + *finder.Problem() + ".");
    }
    if (!finder.ThroughSentinels() && settings.host.empty()) {
        return Answer(ShareProbeOutcome::Unusable, "No server is set.");
    }
    if (!finder.ThroughSentinels() && settings.port == 0) {
        return Answer(ShareProbeOutcome::Unusable, "No port is set.");
    }
    // The name becomes part of the keys used below.
    if (!ValidGroupName(settings.group)) {
        return Answer(ShareProbeOutcome::Unusable,
                      "The group name must be 1 to 64 letters, digits, '-', '_' or '.'.");
    }
    const std::string who = finder.ThroughSentinels()
                                ? "The master " + settings.masterName + " of the sentinels"
                                : "The server at " + finder.Where();
    RedisEndpoint endpoint;
    endpoint.user = settings.user;
    endpoint.password = settings.password;
    // A time-out of 200 gives 200 ms to connect and 1000 ms for a reply; 0 gives 1 and 1000.
    endpoint.connectTimeoutMs = std::max<int32_t>(settings.connectTimeoutMs, 1);
    endpoint.replyTimeoutMs = std::max<int32_t>(settings.connectTimeoutMs, 1000);
    endpoint.tls = settings.tls;
    endpoint.tlsOptions = TlsOptionsOf(settings);
    RedisConnection connection;
    ShareNode node;
    if (std::optional<RedisError> failed = finder.Open(connection, endpoint, node)) {
        return FromError(*failed, who);
    }
    // Reading both streams, and an XADD that the server checks for its rights but that
    // writes nothing (NOMKSTREAM on a key that never exists).
    const std::string prefix = "harvex:" + settings.group;
    // A range from + to + starts at the highest possible id, so it tests the right to read without
    // fetching the stream's entries. A key that does not exist yet is no error for XRANGE or GET.
    const std::vector<RedisResult> results =
        connection.RunPipeline({{"PING"},
                                {"XRANGE", prefix + ":adds", "+", "+"},
                                {"XRANGE", prefix + ":advise", "+", "+"},
                                {"GET", prefix + ":epoch"},
                                {"XADD", prefix + ":probe", "NOMKSTREAM", "*", "probe", "1"}});
    // The first error in command order decides the answer.
    for (const RedisResult& r : results) {
        if (r.error) {
            return FromError(*r.error, who);
        }
    }
    const std::string where = finder.ThroughSentinels()
                                  ? "the master " + settings.masterName + " at " + node.address
                                  : node.address;
    return Answer(ShareProbeOutcome::Works, "Connected to " + where +
                                                (settings.tls ? " over TLS" : "") +
                                                ": the group's streams may be read and written.");
}
