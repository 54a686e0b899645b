#include "share/share_probe.h"

#include <algorithm>

#include "redis/redis_connection.h"
#include "share/share_engine.h"

namespace {

ShareProbeResult Answer(ShareProbeOutcome outcome, std::string text) {
    return ShareProbeResult{outcome, std::move(text)};
}

ShareProbeResult FromError(const RedisError& error, const std::string& where) {
    if (error.kind == RedisErrorKind::TryAgain) {
        return Answer(ShareProbeOutcome::Unreachable,
                      "The server at " + where + " does not answer: " + error.text + ".");
    }
    return Answer(ShareProbeOutcome::Refused,
                  "The server at " + where + " refused: " + error.text + ".");
}

}  // namespace

ShareProbeResult ProbeShare(const ShareSettings& settings) {
    if (settings.host.empty()) {
        return Answer(ShareProbeOutcome::Unusable, "No server is set.");
    }
    if (settings.port == 0) {
        return Answer(ShareProbeOutcome::Unusable, "No port is set.");
    }
    if (!ValidGroupName(settings.group)) {
        return Answer(ShareProbeOutcome::Unusable,
                      "The group name must be 1 to 64 letters, digits, '-', '_' or '.'.");
    }
    const std::string where = settings.host + ":" + std::to_string(settings.port);
    RedisEndpoint endpoint;
    endpoint.host = settings.host;
    endpoint.port = settings.port;
    endpoint.user = settings.user;
    endpoint.password = settings.password;
    endpoint.connectTimeoutMs = std::max<int32_t>(settings.connectTimeoutMs, 1);
    endpoint.replyTimeoutMs = std::max<int32_t>(settings.connectTimeoutMs, 1000);
    RedisConnection connection;
    if (std::optional<RedisError> failed = connection.Open(endpoint)) {
        return FromError(*failed, where);
    }
    // Reading both streams, and an XADD that the server checks for its rights but that
    // writes nothing (NOMKSTREAM on a key that never exists).
    const std::string prefix = "harvex:" + settings.group;
    const std::vector<RedisResult> results =
        connection.RunPipeline({{"PING"},
                                {"XRANGE", prefix + ":adds", "+", "+"},
                                {"XRANGE", prefix + ":advise", "+", "+"},
                                {"GET", prefix + ":epoch"},
                                {"XADD", prefix + ":probe", "NOMKSTREAM", "*", "probe", "1"}});
    for (const RedisResult& r : results) {
        if (r.error) {
            return FromError(*r.error, where);
        }
    }
    return Answer(ShareProbeOutcome::Works,
                  "Connected to " + where + ": the group's streams " + "may be read and written.");
}
