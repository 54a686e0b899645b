// A TCP connection to a server that expects the network to fail: the connect has a
// time-out (a dead host costs that, not the system's 20 s or more), every send and
// receive has a deadline, and the socket has TCP_NODELAY and keep-alive. Failures are
// results. Another thread may interrupt it at any time: a connect, send or receive
// under way (or begun later) then ends within InterruptSliceMs, whatever the server
// does. One implementation per platform (posix sockets, Winsock).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

enum class SocketFailure {
    Resolve,      // the host name gave no address
    Refused,      // nothing listens there
    TimedOut,     // the connect, the send or the receive ran past its time
    Closed,       // the other side closed the connection
    Interrupted,  // Interrupt() was called
    Failed        // any other system error
};

struct SocketError {
    SocketFailure failure = SocketFailure::Failed;
    std::string text;  // what failed and the system's reason
};

// What one Receive got: bytes > 0, or an error.
struct SocketReceived {
    std::size_t bytes = 0;
    std::optional<SocketError> error;
};

class TcpSocket {
  public:
    // The longest a wait runs without looking whether it was interrupted (a shut-down
    // socket wakes it at once where the system does so; this bounds it where it does not).
    static constexpr int32_t InterruptSliceMs = 20;

    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Connects to host (a name or a numeric address) at port, trying each address the
    // name gives until one answers, all within timeoutMs. Closes an earlier connection
    // first. None on success.
    std::optional<SocketError> Connect(const std::string& host, uint16_t port, int32_t timeoutMs);
    // Sends all of bytes within timeoutMs.
    std::optional<SocketError> SendAll(std::string_view bytes, int32_t timeoutMs);
    // Receives what has come, up to size bytes into buffer, waiting up to timeoutMs for
    // the first byte.
    SocketReceived Receive(char* buffer, std::size_t size, int32_t timeoutMs);
    // Any thread: makes every Connect, SendAll and Receive, under way or later, fail with
    // Interrupted within InterruptSliceMs (the connection is shut down in both
    // directions) until ClearInterrupt. Close() still has to be called by the owner.
    void Interrupt();
    // The owner, before it connects again after an interrupt it has seen.
    void ClearInterrupt() { interrupted.store(false); }
    bool Interrupted() const { return interrupted.load(); }
    void Close();
    bool IsOpen() const;

  private:
    // Makes s the socket (or none); under handleLock, so that Interrupt never shuts down
    // a socket that the owner has closed.
    void Adopt(intptr_t s);

    // The platform's socket (an int on posix, a SOCKET under Winsock), -1 when closed;
    // written by the owner under handleLock, which Interrupt takes to read it.
    intptr_t handle = -1;
    std::mutex handleLock;
    std::atomic<bool> interrupted{false};
};
