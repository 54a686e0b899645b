#include "redis/redis_connection.h"

#include <chrono>
#include <utility>

namespace {

std::string FirstWord(const std::string& text) {
    return text.substr(0, text.find(' '));
}

// The error code that starts a reply (WRONGPASS, ERR, ...), or empty when it does not
// start with one: the only part of an answer to AUTH that may be shown.
std::string ErrorCode(const std::string& text) {
    const std::string word = FirstWord(text);
    if (word.empty() || word.size() > 20) {
        return {};
    }
    for (char c : word) {
        if (c < 'A' || c > 'Z') {
            return {};
        }
    }
    return word;
}

// What failed in a login, in our words (the server's text may hold the password).
RedisError LoginError(const RedisError& answer) {
    if (answer.kind == RedisErrorKind::Interrupted) {
        return answer;
    }
    const std::string code = ErrorCode(answer.text);
    if (code == "WRONGPASS") {
        return {RedisErrorKind::Refused,
                "the server did not take the login: the password is wrong, or the user does "
                "not exist or is off (WRONGPASS)"};
    }
    if (answer.kind == RedisErrorKind::Refused) {
        return {RedisErrorKind::Refused, "the server did not let this user log in (" + code + ")"};
    }
    if (answer.kind == RedisErrorKind::TryAgain && code.empty()) {
        // The link went: the text is the socket's or the decoder's, never the server's.
        return answer;
    }
    return {answer.kind, "the server did not take the login" +
                             (code.empty() ? std::string() : " (it answered " + code + ")") +
                             "; its answer is not shown, as it may hold the password"};
}

}  // namespace

RedisErrorKind SortErrorReply(const std::string& text) {
    const std::string word = FirstWord(text);
    if (word == "LOADING" || word == "BUSY" || word == "TRYAGAIN" || word == "MASTERDOWN" ||
        word == "CLUSTERDOWN" || word == "READONLY" || word == "NOREPLICAS" || word == "OOM" ||
        word == "MISCONF") {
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
    if (socket.Interrupted()) {
        return RedisResult{RespReply{}, RedisError{RedisErrorKind::Interrupted, "interrupted"}};
    }
    return RedisResult{RespReply{}, RedisError{RedisErrorKind::TryAgain, std::move(text)}};
}

std::optional<RedisError> RedisConnection::Open(const RedisEndpoint& to) {
    Close();
    endpoint = to;
    if (std::optional<SocketError> failed =
            socket.Connect(endpoint.host, endpoint.port, endpoint.connectTimeoutMs)) {
        Close();
        return RedisError{
            socket.Interrupted() ? RedisErrorKind::Interrupted : RedisErrorKind::TryAgain,
            failed->text};
    }
    if (endpoint.user.empty() && endpoint.password.empty()) {
        return std::nullopt;
    }
    return LogIn();
}

std::optional<RedisError> RedisConnection::LogIn() {
    RedisCommand auth{"AUTH"};
    if (!endpoint.user.empty()) {
        auth.push_back(endpoint.user);
    }
    auth.push_back(endpoint.password);
    RedisResult answer = Run(auth);
    if (!answer.error) {
        return std::nullopt;
    }
    Close();
    return LoginError(*answer.error);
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
                return RedisResult{RespReply{}, RedisError{kind, reply.text, true}};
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
    if (!socket.IsOpen()) {
        const RedisError lost = socket.Interrupted()
                                    ? RedisError{RedisErrorKind::Interrupted, "interrupted"}
                                    : RedisError{RedisErrorKind::TryAgain, "not connected"};
        results.assign(commands.size(), RedisResult{RespReply{}, lost});
        return results;
    }
    std::string request;
    for (const RedisCommand& command : commands) {
        AppendCommand(request, command);
    }
    if (std::optional<SocketError> failed = socket.SendAll(request, timeoutMs)) {
        const RedisResult lost = LinkLost(failed->text);
        while (results.size() < commands.size()) {
            results.push_back(lost);
        }
        return results;
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        RedisResult result = ReadReply(timeoutMs);
        if (!socket.IsOpen()) {
            if (!result.error) {
                result.error = RedisError{RedisErrorKind::TryAgain, "the connection was closed"};
            }
            while (results.size() < commands.size()) {
                results.push_back(RedisResult{RespReply{}, result.error});
            }
            return results;
        }
        results.push_back(std::move(result));
    }
    return results;
}

RedisResult RedisConnection::Run(const RedisCommand& command, int32_t timeoutMs) {
    return std::move(RunPipeline(std::vector<RedisCommand>{command}, timeoutMs).front());
}
