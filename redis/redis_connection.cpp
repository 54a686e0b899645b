#include "redis/redis_connection.h"

#include <chrono>
#include <utility>

namespace {

std::string FirstWord(const std::string& text) {
    return text.substr(0, text.find(' '));
}

}  // namespace

RedisErrorKind SortErrorReply(const std::string& text) {
    const std::string word = FirstWord(text);
    if (word == "LOADING" || word == "BUSY" || word == "TRYAGAIN" || word == "MASTERDOWN" ||
        word == "CLUSTERDOWN") {
        return RedisErrorKind::TryAgain;
    }
    if (word == "WRONGPASS" || word == "NOAUTH" || word == "NOPERM") {
        return RedisErrorKind::Refused;
    }
    return RedisErrorKind::Failed;
}

RedisConnection::RedisConnection(RespLimits limits) : decoder(limits) {}

void RedisConnection::Close() {
    socket.Close();
    decoder.Reset();
}

RedisResult RedisConnection::LinkLost(std::string text) {
    Close();
    return RedisResult{RespReply{}, RedisError{RedisErrorKind::TryAgain, std::move(text)}};
}

std::optional<RedisError> RedisConnection::Open(const RedisEndpoint& to) {
    Close();
    endpoint = to;
    if (std::optional<SocketError> failed =
            socket.Connect(endpoint.host, endpoint.port, endpoint.connectTimeoutMs)) {
        return RedisError{RedisErrorKind::TryAgain, failed->text};
    }
    if (endpoint.user.empty() && endpoint.password.empty()) {
        return std::nullopt;
    }
    RedisCommand auth{"AUTH"};
    if (!endpoint.user.empty()) {
        auth.push_back(endpoint.user);
    }
    auth.push_back(endpoint.password);
    RedisResult answer = Run(auth);
    if (answer.error) {
        // "ERR AUTH <password> called without any password configured" and the like:
        // retrying will not help either.
        if (answer.error->kind == RedisErrorKind::Failed) {
            answer.error->kind = RedisErrorKind::Refused;
        }
        Close();
        return answer.error;
    }
    return std::nullopt;
}

RedisResult RedisConnection::ReadReply(int32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char chunk[64 * 1024];
    for (;;) {
        RespReply reply;
        const RespDecodeStatus status = decoder.Next(reply);
        if (status == RespDecodeStatus::Reply) {
            if (reply.type == RespType::Error) {
                const RedisErrorKind kind = SortErrorReply(reply.text);
                return RedisResult{RespReply{}, RedisError{kind, reply.text}};
            }
            return RedisResult{std::move(reply), std::nullopt};
        }
        if (status != RespDecodeStatus::NeedMore) {
            return LinkLost("the server's reply could not be read: " + decoder.FailureText());
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return LinkLost("receive: no answer in time");
        }
        const SocketReceived got = socket.Receive(chunk, sizeof chunk, static_cast<int32_t>(left));
        if (got.error) {
            return LinkLost(got.error->text);
        }
        decoder.Feed(std::string_view(chunk, got.bytes));
    }
}

std::vector<RedisResult> RedisConnection::RunPipeline(const std::vector<RedisCommand>& commands,
                                                      int32_t timeoutMs) {
    if (timeoutMs <= 0) {
        timeoutMs = endpoint.replyTimeoutMs;
    }
    std::vector<RedisResult> results;
    results.reserve(commands.size());
    auto lostFromHere = [&](const std::string& text) {
        while (results.size() < commands.size()) {
            results.push_back(RedisResult{RespReply{}, RedisError{RedisErrorKind::TryAgain, text}});
        }
    };
    if (!socket.IsOpen()) {
        lostFromHere("not connected");
        return results;
    }
    std::string request;
    for (const RedisCommand& command : commands) {
        AppendCommand(request, command);
    }
    if (std::optional<SocketError> failed = socket.SendAll(request, timeoutMs)) {
        Close();
        lostFromHere(failed->text);
        return results;
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        RedisResult result = ReadReply(timeoutMs);
        if (!socket.IsOpen()) {
            lostFromHere(result.error ? result.error->text : "the connection was closed");
            return results;
        }
        results.push_back(std::move(result));
    }
    return results;
}

RedisResult RedisConnection::Run(const RedisCommand& command, int32_t timeoutMs) {
    return std::move(RunPipeline(std::vector<RedisCommand>{command}, timeoutMs).front());
}
