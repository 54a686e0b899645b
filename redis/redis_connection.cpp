/*
 * Opens one link to a Redis server, sends encoded commands over it and gives back one result for
 * each command. Open must succeed first: it connects, proves TLS when the endpoint asks for it,
 * and logs in through the same Run path that later commands take. RunCommands writes all requests
 * at once, then calls ReadReply once per command, which alternates between asking the decoder for
 * a whole reply and feeding it received bytes. A lost link is closed where it is noticed, so a
 * closed socket is the sign that no further reply can come.
 */
#include "redis/redis_connection.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "redis/tls_record.h"

namespace {

// Without a space, find gives npos and substr returns the whole text, so a bare "LOADING" is its
// own first word.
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
    // One character outside A to Z rejects the whole word, so a mixed word is never shown in part.
    for (char c : word) {
        if (c < 'A' || c > 'Z') {
            return {};
        }
    }
    return word;
}

// What failed in a login, in our words (the server's text may hold the password).
RedisError LoginError(const RedisError& answer) {
    // These two texts are made on this side, not taken from the server's reply, so they pass
    // unchanged.
    if (answer.kind == RedisErrorKind::Interrupted || answer.tls) {
        return answer;
    }
    const std::string code = ErrorCode(answer.text);
    if (code == "WRONGPASS") {
        return {RedisErrorKind::Refused,
                "the server did not take the login: the password is wrong, or the user does "
                "not exist or is off (WRONGPASS)"};
    }
    // The code is not empty here: SortErrorReply gives Refused just for three words, WRONGPASS is
    // handled above, and NOAUTH and NOPERM both pass ErrorCode.
    if (answer.kind == RedisErrorKind::Refused) {
        return {RedisErrorKind::Refused, "the server did not let this user log in (" + code + ")"};
    }
    if (answer.kind == RedisErrorKind::TryAgain && code.empty()) {
        // The link went: the text is the socket's or the decoder's, never the server's.
        return answer;
    }
    // "ERR unknown command ..." becomes "(it answered ERR)"; a reply without a code drops the
    // bracket.
    return {answer.kind, "the server did not take the login" +
                             (code.empty() ? std::string() : " (it answered " + code + ")") +
                             "; its answer is not shown, as it may hold the password"};
}

}  // namespace

// Whole words are compared, so "BUSY ..." is TryAgain while "BUSYKEY ..." falls through to Failed.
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
    // Bytes left from the old link would otherwise be read as the first reply of the next one.
    decoder.Reset();
    // The channel is ended but not destroyed, so that StartTls can use it again.
    if (tls) {
        tls->End();
    }
    secure = false;
    heardAny = false;
}

std::optional<RedisError> RedisConnection::StartTls() {
    if (!tls || tls->Options() != endpoint.tlsOptions) {
        tls = std::make_unique<TlsChannel>(endpoint.tlsOptions);
    }
    // The handshake gets the longer of the two time-outs: 5000 with the defaults of 2000 and 5000.
    std::optional<TlsStartError> failed = tls->Start(
        socket, endpoint.host, std::max(endpoint.connectTimeoutMs, endpoint.replyTimeoutMs));
    if (!failed) {
        secure = true;
        return std::nullopt;
    }
    Close();
    // Asked before the other causes, as an interrupt also makes the handshake fail and would
    // otherwise be reported as TryAgain.
    if (socket.Interrupted()) {
        return RedisError{RedisErrorKind::Interrupted, "interrupted"};
    }
    if (failed->refusal) {
        return RedisError{RedisErrorKind::Refused, TlsRefusalText(*failed->refusal), false,
                          failed->refusal};
    }
    return RedisError{RedisErrorKind::TryAgain, failed->text};
}

bool RedisConnection::AnswersOnlyTls(const SocketReceived& first, std::string_view bytes,
                                     int64_t leftMs) const {
    if (!first.error) {
        return StartsLikeTls(bytes);
    }
    // Other failures give false without a probe, since they do not show that the server dropped
    // the link.
    const bool dropped = first.error->failure == SocketFailure::Closed ||
                         first.error->failure == SocketFailure::Failed;
    return dropped && ServerSpeaksTls(static_cast<int32_t>(leftMs));
}

bool RedisConnection::ServerSpeaksTls(int32_t timeoutMs) const {
    const int32_t limit = std::min(timeoutMs, endpoint.connectTimeoutMs);
    // The probe has its own socket, so the state of this connection is left alone, as const
    // demands.
    TcpSocket probe;
    // Connect and SendAll return an error or nothing, so a true value here means that the step
    // failed and the later ones are not tried.
    if (limit <= 0 || probe.Connect(endpoint.host, endpoint.port, limit) ||
        probe.SendAll(TlsProbeHello(), limit)) {
        return false;
    }
    char head[8];
    const SocketReceived got = probe.Receive(head, sizeof head, limit);
    return !got.error && StartsLikeTls(std::string_view(head, got.bytes));
}

std::optional<SocketError> RedisConnection::SendBytes(std::string_view bytes, int32_t timeoutMs) {
    // A set secure implies that tls exists, because StartTls alone sets it, after a successful
    // Start.
    return secure ? tls->SendAll(socket, bytes, timeoutMs) : socket.SendAll(bytes, timeoutMs);
}

SocketReceived RedisConnection::ReceiveBytes(char* buffer, std::size_t size, int32_t timeoutMs) {
    return secure ? tls->Receive(socket, buffer, size, timeoutMs)
                  : socket.Receive(buffer, size, timeoutMs);
}

// The text is taken by value because Close resets the decoder, and with it the failure text a
// message may be built from.
RedisResult RedisConnection::LinkLost(std::string text) {
    Close();
    if (socket.Interrupted()) {
        return RedisResult{RespReply{}, RedisError{RedisErrorKind::Interrupted, "interrupted"}};
    }
    return RedisResult{RespReply{}, RedisError{RedisErrorKind::TryAgain, std::move(text)}};
}

std::optional<RedisError> RedisConnection::Open(const RedisEndpoint& to) {
    Close();
    // Stored before connecting: StartTls, LogIn and the default time-outs all read this copy.
    endpoint = to;
    if (std::optional<SocketError> failed =
            socket.Connect(endpoint.host, endpoint.port, endpoint.connectTimeoutMs)) {
        Close();
        return RedisError{
            socket.Interrupted() ? RedisErrorKind::Interrupted : RedisErrorKind::TryAgain,
            failed->text};
    }
    if (endpoint.tls) {
        if (std::optional<RedisError> refused = StartTls()) {
            return refused;
        }
    }
    // Without a login nothing has been sent yet on a plain link, so a server that speaks only TLS
    // is noticed at the first command.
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
    // Closes even after an error reply that would leave the link usable, so a failed login never
    // leaves an open connection behind.
    Close();
    return LoginError(*answer.error);
}

RedisResult RedisConnection::ReadReply(int32_t timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // Fixed once for the whole reply, so a server that sends a few bytes at a time cannot extend
    // the wait.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char chunk[64 * 1024];
    for (;;) {
        RespReply reply;
        // The decoder is asked before the socket because one receive may have brought several
        // pipelined replies; waiting first could time out on a reply already held.
        const RespDecodeStatus status = decoder.Next(reply);
        if (status == RespDecodeStatus::Reply) {
            // Just an error at the top level becomes a RedisError; one inside an array stays among
            // its elements. The link remains open.
            if (reply.type == RespType::Error) {
                const RedisErrorKind kind = SortErrorReply(reply.text);
                return RedisResult{RespReply{}, RedisError{kind, reply.text, true}};
            }
            return RedisResult{std::move(reply), std::nullopt};
        }
        if (status != RespDecodeStatus::NeedMore) {
            return LinkLost("the server's reply could not be read: " + decoder.FailureText());
        }
        // The cast cuts fractions, so 0.9 ms left counts as 0 and ends the wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return LinkLost("receive: no answer in time");
        }
        const SocketReceived got = ReceiveBytes(chunk, sizeof chunk, static_cast<int32_t>(left));
        // Tried until the first bytes are accepted; after that a dropped link is an ordinary loss.
        if (!secure && !heardAny && AnswersOnlyTls(got, std::string_view(chunk, got.bytes), left)) {
            // A TLS server dropped the plain request, or said so: no reply will ever come.
            Close();
            TlsRefusal refusal;
            refusal.kind = TlsRefusalKind::TlsOnly;
            return RedisResult{RespReply{}, RedisError{RedisErrorKind::Refused,
                                                       TlsRefusalText(refusal), false, refusal}};
        }
        if (got.error) {
            return LinkLost(got.error->text);
        }
        heardAny = true;
        decoder.Feed(std::string_view(chunk, got.bytes));
    }
}

// The result has as many entries as commands on every path, which Run relies on; an empty list
// gives an empty result.
std::vector<RedisResult> RedisConnection::RunCommands(std::span<const RedisCommand> commands,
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
    // After a failed send no reply is awaited, and every command gets the same error. That error
    // does not prove that the server ran none of them.
    if (std::optional<SocketError> failed = SendBytes(request, timeoutMs)) {
        const RedisResult lost = LinkLost(failed->text);
        while (results.size() < commands.size()) {
            results.push_back(lost);
        }
        return results;
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        RedisResult result = ReadReply(timeoutMs);
        // The socket decides, not result.error: an error reply leaves the link open, and the
        // replies after it must still be read to keep commands and replies paired. If the link
        // goes at the third of five commands, the first two keep their results and the last three
        // get the error.
        if (!socket.IsOpen()) {
            // The entries filled in below need an error to carry.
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
    // One command gives exactly one result, so front() exists; it is moved out before the
    // temporary vector goes.
    return std::move(RunCommands(std::span<const RedisCommand>(&command, 1), timeoutMs).front());
}
