// RedisConnection: one connection to a Redis server, the little of the client that
// sharing uses: connect with a time-out, log in (AUTH user password), and run commands,
// several in one write when asked, each reply read with a deadline and decoded with
// bounds. Every failure is a result and is sorted for the caller:
// - TryAgain: the link is gone or never came (refused, timed out, closed, a reply that
//   cannot be framed), or the server cannot serve now (-LOADING, -BUSY, -TRYAGAIN,
//   -MASTERDOWN, -CLUSTERDOWN, -READONLY, -NOREPLICAS, -OOM, -MISCONF). The connection
//   is closed when the link is gone; try again later.
// - Refused: the server will not let us (-WRONGPASS, -NOAUTH, -NOPERM, a user that is
//   off). Retrying cannot help until the settings or the server's ACL change.
// - Failed: any other error reply (the connection stays usable).
// - Interrupted: Interrupt() was called; the connection is closed.
// Beneath it the link is plain TCP or, with the endpoint's tls, a TlsChannel over the same
// socket: then nothing is sent (the login least of all) before the server's certificate is
// proven, and a refused certificate is Refused with its cause (RedisError::tls).
// It never traces and never puts the password in a text: what the server answers to
// AUTH is said in our own words (a server whose AUTH is renamed echoes its arguments).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "redis/resp_decoder.h"
#include "redis/resp_encode.h"
#include "redis/resp_reply.h"
#include "redis/tls_channel.h"
#include "redis/tls_refusal.h"
#include "util/tcp_socket.h"

enum class RedisErrorKind { TryAgain, Refused, Failed, Interrupted };

struct RedisError {
    RedisErrorKind kind = RedisErrorKind::TryAgain;
    std::string text;
    bool fromServer = false;  // text is the server's error reply (never one to AUTH)
    std::optional<TlsRefusal> tls = std::nullopt;  // a link over TLS refused, and why
};

struct RedisResult {
    RespReply reply;  // the reply when there is no error
    std::optional<RedisError> error;
};

struct RedisEndpoint {
    std::string host;
    uint16_t port = 6379;
    std::string user;      // AUTH is sent when user or password is not empty
    std::string password;  // with an empty user: AUTH password (the default user)
    int32_t connectTimeoutMs = 2000;
    int32_t replyTimeoutMs = 5000;  // for the login and for Run's default
    bool tls = false;               // the link over TLS, proven by tlsOptions
    TlsOptions tlsOptions;
};

// How an error reply of the server is sorted (its first word decides).
RedisErrorKind SortErrorReply(const std::string& text);

class RedisConnection {
  public:
    explicit RedisConnection(RespLimits limits = {});

    // Connects and logs in; closes an earlier connection first. None on success.
    std::optional<RedisError> Open(const RedisEndpoint& endpoint);
    // Runs the commands, all sent in one write, and reads their replies in order, each
    // within timeoutMs (0: the endpoint's reply time-out). Returns one result per
    // command. When the link goes part way, that command and all after it carry the
    // TryAgain error and the connection is closed.
    std::vector<RedisResult> RunPipeline(const std::vector<RedisCommand>& commands,
                                         int32_t timeoutMs = 0) {
        return RunCommands(commands, timeoutMs);
    }
    RedisResult Run(const RedisCommand& command, int32_t timeoutMs = 0);

    bool IsOpen() const { return socket.IsOpen(); }
    void Close();
    // Any thread: makes an Open or Run under way, and every one after it, end within
    // TcpSocket::InterruptSliceMs with Interrupted, until ClearInterrupt.
    void Interrupt() { socket.Interrupt(); }
    // The owner, before it opens again after an interrupt it has seen.
    void ClearInterrupt() { socket.ClearInterrupt(); }

  private:
    // RunPipeline over commands held anywhere, so that Run sends its one command uncopied.
    std::vector<RedisResult> RunCommands(std::span<const RedisCommand> commands, int32_t timeoutMs);
    // Reads the next reply within timeoutMs; an error closes the connection.
    RedisResult ReadReply(int32_t timeoutMs);
    RedisResult LinkLost(std::string text);
    // AUTH as the endpoint asks; an error in our own words.
    std::optional<RedisError> LogIn();
    std::optional<RedisError> StartTls();
    // Whether the first thing a plain link got (first, its bytes) says that the server
    // speaks TLS only: a TLS record, or the link dropped without a word by a server that
    // answers a TLS hello (asked within leftMs).
    bool AnswersOnlyTls(const SocketReceived& first, std::string_view bytes, int64_t leftMs) const;
    // Whether the server answers a TLS hello on a connection of its own.
    bool ServerSpeaksTls(int32_t timeoutMs) const;
    std::optional<SocketError> SendBytes(std::string_view bytes, int32_t timeoutMs);
    SocketReceived ReceiveBytes(char* buffer, std::size_t size, int32_t timeoutMs);

    TcpSocket socket;
    // The TLS channel of the last endpoint with tls, kept while its options stay the same
    // (it keeps the credentials and chain engine between connections); secure while it
    // carries the open connection.
    std::unique_ptr<TlsChannel> tls;
    bool secure = false;
    bool heardAny = false;  // whether the server sent anything on this connection
    RespDecoder decoder;
    RedisEndpoint endpoint;
};
