/*
 * Implements TcpSocket on non-blocking posix sockets: sends and receives try the system call first
 * and wait in WaitFor only when it would block, against one deadline fixed when the call began.
 * One owner thread connects, sends, receives and closes, while Interrupt may come from another;
 * the two share the interrupted flag and, under handleLock, the handle. Each change of the handle
 * goes through Adopt, which closes the descriptor it replaces. A failed send or receive leaves the
 * socket open, so the owner still has to close it or connect again.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "util/tcp_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ErrnoText(int code) {
    char buffer[256] = {};
    // The GNU strerror_r (g++ and clang++ on glibc) returns its text, maybe not in buffer.
    return strerror_r(code, buffer, sizeof buffer);
}

// Takes the code as an argument, because building the text could change errno. A code that is not
// listed stays Failed; EPIPE, for one, becomes Closed.
SocketError ErrnoError(const char* what, int code) {
    SocketFailure failure = SocketFailure::Failed;
    if (code == ECONNREFUSED) {
        failure = SocketFailure::Refused;
    } else if (code == ETIMEDOUT) {
        failure = SocketFailure::TimedOut;
    } else if (code == ECONNRESET || code == EPIPE || code == ENOTCONN) {
        failure = SocketFailure::Closed;
    }
    return SocketError{failure, std::string(what) + ": " + ErrnoText(code)};
}

// Whole milliseconds left, cut down, so 0.9 ms counts as 0. A deadline that has passed must give 0
// and not a negative number, which poll takes as a wait without end.
int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Must differ from what poll returns here: -1, 0 or 1.
constexpr int WaitInterrupted = -2;

// Waits until fd is ready for events or the deadline passes; returns the poll result
// (0 on time-out, -1 with errno on error, WaitInterrupted), retrying after a signal. It looks
// at the interrupt between slices of at most InterruptSliceMs.
int WaitFor(int fd, short events, Clock::time_point deadline, const std::atomic<bool>& interrupt,
            short& revents) {
    // With 50 ms left and nothing happening, the rounds poll for 20, 20 and about 10 ms, and the
    // last one returns 0. The time left is worked out anew each round, so signals do not lengthen
    // the wait.
    for (;;) {
        if (interrupt.load()) {
            return WaitInterrupted;
        }
        const int left = RemainingMs(deadline);
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, std::min(left, static_cast<int>(TcpSocket::InterruptSliceMs)));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Only a slice ran out, not the whole wait.
        if (n == 0 && left > TcpSocket::InterruptSliceMs) {
            continue;
        }
        // The shutdown in Interrupt can itself make fd ready, so the flag is looked at again;
        // otherwise the caller would take the interrupt for an ordinary event.
        if (interrupt.load()) {
            return WaitInterrupted;
        }
        revents = p.revents;
        return n;
    }
}

SocketError InterruptedError(const char* what) {
    return SocketError{SocketFailure::Interrupted, std::string(what) + ": interrupted"};
}

// The results are not looked at: a refused option does not fail the connection.
void SetOptions(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
}

// One address: a non-blocking connect, finished within the deadline.
std::optional<SocketError> ConnectOne(int fd, const addrinfo& address, Clock::time_point deadline,
                                      const std::atomic<bool>& interrupt) {
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        return std::nullopt;
    }
    // EINPROGRESS is the normal answer of a non-blocking connect still under way; other codes end
    // this address.
    if (errno != EINPROGRESS) {
        return ErrnoError("connect", errno);
    }
    short revents = 0;
    const int n = WaitFor(fd, POLLOUT, deadline, interrupt, revents);
    if (n == WaitInterrupted) {
        return InterruptedError("connect");
    }
    if (n == 0) {
        return SocketError{SocketFailure::TimedOut, "connect: no answer in time"};
    }
    if (n < 0) {
        return ErrnoError("connect", errno);
    }
    // Writable only means that the connect has ended, well or badly. SO_ERROR holds the outcome: 0
    // for a connection, or a code such as ECONNREFUSED.
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        return ErrnoError("connect", errno);
    }
    if (error != 0) {
        return ErrnoError("connect", error);
    }
    return std::nullopt;
}

}  // namespace

TcpSocket::~TcpSocket() {
    Close();
}

bool TcpSocket::IsOpen() const {
    return handle >= 0;
}

// The old descriptor is closed and the new one stored under one lock. Without it, Interrupt could
// shut down a number that the system had meanwhile given to another socket.
void TcpSocket::Adopt(intptr_t s) {
    std::lock_guard hold(handleLock);
    if (handle >= 0) {
        ::close(static_cast<int>(handle));
    }
    handle = s;
}

void TcpSocket::Close() {
    Adopt(-1);
}

void TcpSocket::Interrupt() {
    // The flag is set before the shutdown, so that a wait woken by the shutdown already finds it
    // set.
    interrupted.store(true);
    std::lock_guard hold(handleLock);
    if (handle >= 0) {
        shutdown(static_cast<int>(handle), SHUT_RDWR);
    }
}

// Leaves the interrupted flag alone: after an interrupt it fails with Interrupted until the owner
// calls ClearInterrupt. When no address answers, the error returned is that of the last one tried.
std::optional<SocketError> TcpSocket::Connect(const std::string& host, uint16_t port,
                                              int32_t timeoutMs) {
    Close();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo hints{};
    // Both IPv4 and IPv6 addresses are wanted. The port is passed as digits, so AI_NUMERICSERV
    // spares a look-up of service names.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int resolved = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (resolved != 0 || found == nullptr) {
        return SocketError{SocketFailure::Resolve,
                           "resolve " + host + ": " + gai_strerror(resolved)};
    }
    std::optional<SocketError> last;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (interrupted.load()) {
            last = InterruptedError("connect");
            break;
        }
        const int fd =
            socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        // A family this system does not support fails here, and the next address may still work.
        if (fd < 0) {
            last = ErrnoError("socket", errno);
            continue;
        }
        Adopt(fd);  // from here an interrupt shuts the connect down
        last = ConnectOne(fd, *a, deadline, interrupted);
        if (!last) {
            SetOptions(fd);
            break;
        }
        Close();
        // All addresses share one deadline: if the first uses up the whole time, the others are
        // not tried.
        if (RemainingMs(deadline) == 0) {
            break;
        }
    }
    freeaddrinfo(found);
    return last;
}

// The deadline covers the whole text, not each piece. On an error, part of it may already have
// been sent; an empty text succeeds without a system call.
std::optional<SocketError> TcpSocket::SendAll(std::string_view bytes, int32_t timeoutMs) {
    if (handle < 0) {
        return SocketError{SocketFailure::Closed, "send: not connected"};
    }
    if (interrupted.load()) {
        return InterruptedError("send");
    }
    const int fd = static_cast<int>(handle);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a send on a closed connection return EPIPE; without it SIGPIPE would
        // end the process by default. A send may take only part: of 10 bytes with 4 taken, the
        // next round offers 6.
        const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return ErrnoError("send", errno);
        }
        short revents = 0;
        const int n = WaitFor(fd, POLLOUT, deadline, interrupted, revents);
        if (n == WaitInterrupted) {
            return InterruptedError("send");
        }
        if (n == 0) {
            return SocketError{SocketFailure::TimedOut, "send: the server took nothing in time"};
        }
        if (n < 0) {
            return ErrnoError("send", errno);
        }
        // If POLLOUT is set as well, the loop goes round and send itself reports the precise
        // error.
        if ((revents & (POLLERR | POLLHUP)) != 0 && (revents & POLLOUT) == 0) {
            return SocketError{SocketFailure::Closed, "send: the connection was closed"};
        }
    }
    return std::nullopt;
}

// Returns as soon as some bytes are there, which may be fewer than size, so a caller that needs a
// whole message must call again.
SocketReceived TcpSocket::Receive(char* buffer, std::size_t size, int32_t timeoutMs) {
    if (handle < 0) {
        return {0, SocketError{SocketFailure::Closed, "receive: not connected"}};
    }
    if (interrupted.load()) {
        return {0, InterruptedError("receive")};
    }
    const int fd = static_cast<int>(handle);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const ssize_t got = recv(fd, buffer, size, 0);
        if (got > 0) {
            return {static_cast<std::size_t>(got), std::nullopt};
        }
        if (got == 0) {
            return {
                0, SocketError{SocketFailure::Closed, "receive: the server closed the connection"}};
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            return {0, ErrnoError("receive", errno)};
        }
        // The events are not examined: after an error or a hang-up the next recv returns the
        // remaining data, the end of the connection or the error code.
        short revents = 0;
        const int n = WaitFor(fd, POLLIN, deadline, interrupted, revents);
        if (n == WaitInterrupted) {
            return {0, InterruptedError("receive")};
        }
        if (n == 0) {
            return {0, SocketError{SocketFailure::TimedOut, "receive: no answer in time"}};
        }
        if (n < 0) {
            return {0, ErrnoError("receive", errno)};
        }
    }
}
