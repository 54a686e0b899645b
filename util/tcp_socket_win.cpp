// The lean wrapper leaves Winsock 1 out of <windows.h>, so <winsock2.h> may follow it.
#include "util/win32.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>

#include "util/tcp_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

// Winsock is started once for the process, on first use, and left running.
bool StartWinsock() {
    // A local static is initialised once even when several threads arrive together. A failed start
    // is remembered too, and not tried again.
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// The system's text for a Winsock code. FormatMessageA returns length 0 when it has none, and the
// number is given instead, as in "Winsock error 10061".
std::string WinsockText(int code) {
    char buffer[512] = {};
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
    std::string text(buffer, length);
    // System messages usually end in a full stop and a line break, which would spoil a text built
    // into a longer one: "refused.\r\n" becomes "refused".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
        text.pop_back();
    }
    return text.empty() ? "Winsock error " + std::to_string(code) : text;
}

// Groups the codes by what the caller can do about them. An aborted or shut-down connection counts
// as Closed like a reset one; codes not listed stay Failed.
SocketError WinsockError(const char* what, int code) {
    SocketFailure failure = SocketFailure::Failed;
    if (code == WSAECONNREFUSED) {
        failure = SocketFailure::Refused;
    } else if (code == WSAETIMEDOUT) {
        failure = SocketFailure::TimedOut;
    } else if (code == WSAECONNRESET || code == WSAECONNABORTED || code == WSAENOTCONN ||
               code == WSAESHUTDOWN) {
        failure = SocketFailure::Closed;
    }
    return SocketError{failure, std::string(what) + ": " + WinsockText(code)};
}

// Never negative: a passed deadline gives 0, which makes select look once and return at once.
long RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<long>(left) : 0;
}

// What WaitFor found. Failed covers both an error of select itself and a socket in the exception
// set.
enum class Wait { Ready, TimedOut, Failed, Interrupted };

// Waits until s is writable (forWrite) or readable, or the deadline passes. A failed
// connect shows in the exception set. It looks at the interrupt between slices of at
// most InterruptSliceMs.
Wait WaitFor(SOCKET s, bool forWrite, Clock::time_point deadline,
             const std::atomic<bool>& interrupt) {
    for (;;) {
        if (interrupt.load()) {
            return Wait::Interrupted;
        }
        // select overwrites the sets with its result, so they have to be filled again in each
        // round.
        fd_set ready;
        fd_set failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(s, &ready);
        FD_SET(s, &failed);
        const long left = RemainingMs(deadline);
        // A slice is the time left, but at most InterruptSliceMs. The timeval takes seconds and
        // microseconds: 20 ms becomes 0 and 20000.
        const long ms = left < TcpSocket::InterruptSliceMs ? left : TcpSocket::InterruptSliceMs;
        timeval limit{ms / 1000, (ms % 1000) * 1000};
        const int n =
            select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &limit);
        // Looked at before the result, because the shutdown in Interrupt can make the socket ready
        // or failed, and the caller should hear of the interrupt instead.
        if (interrupt.load()) {
            return Wait::Interrupted;
        }
        // With 50 ms left, an empty slice of 20 ms is followed by another round; with 20 ms or
        // less left, it was the last one and the wait has timed out.
        if (n == 0 && left > TcpSocket::InterruptSliceMs) {
            continue;
        }
        if (n == 0) {
            return Wait::TimedOut;
        }
        // Failure goes before readiness, so a socket in both sets is reported as Failed.
        if (n == SOCKET_ERROR || FD_ISSET(s, &failed)) {
            return Wait::Failed;
        }
        return Wait::Ready;
    }
}

SocketError InterruptedError(const char* what) {
    return SocketError{SocketFailure::Interrupted, std::string(what) + ": interrupted"};
}

// Called once the connection stands. The results are ignored, so a refused option does not undo a
// good connect.
void SetOptions(SOCKET s) {
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
}

// Connects s to one address. s must already be non-blocking: connect then returns at once with
// WSAEWOULDBLOCK, and WaitFor bounds the wait by the deadline and the interrupt.
std::optional<SocketError> ConnectOne(SOCKET s, const addrinfo& address, Clock::time_point deadline,
                                      const std::atomic<bool>& interrupt) {
    if (connect(s, address.ai_addr, static_cast<int>(address.ai_addrlen)) == 0) {
        return std::nullopt;
    }
    const int code = WSAGetLastError();
    if (code != WSAEWOULDBLOCK) {
        return WinsockError("connect", code);
    }
    const Wait wait = WaitFor(s, true, deadline, interrupt);
    if (wait == Wait::Interrupted) {
        return InterruptedError("connect");
    }
    if (wait == Wait::TimedOut) {
        return SocketError{SocketFailure::TimedOut, "connect: no answer in time"};
    }
    // Asked after Ready and Failed alike: when the connect failed, SO_ERROR tells why, for example
    // WSAECONNREFUSED, which becomes Refused.
    int error = 0;
    int length = sizeof error;
    if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
        return WinsockError("connect", WSAGetLastError());
    }
    if (error != 0) {
        return WinsockError("connect", error);
    }
    // The wait failed but SO_ERROR names no reason, so only a general failure can be given;
    // without this check it would pass for a connection.
    if (wait == Wait::Failed) {
        return SocketError{SocketFailure::Failed, "connect: failed"};
    }
    return std::nullopt;
}

// The handle is kept as intptr_t in the class shared by both platforms and turned back into
// Winsock's unsigned type here.
SOCKET AsSocket(intptr_t handle) {
    return static_cast<SOCKET>(handle);
}

}  // namespace

TcpSocket::~TcpSocket() {
    Close();
}

bool TcpSocket::IsOpen() const {
    // Compared with -1 and not by sign: SOCKET is unsigned, and INVALID_SOCKET, all bits set, is
    // the value that becomes -1 as intptr_t.
    return handle != -1;
}

// Closing and replacing happen under the lock that Interrupt takes, so Interrupt sees either the
// old socket still open or the new value, never a closed socket whose value may be in use again.
void TcpSocket::Adopt(intptr_t s) {
    std::lock_guard hold(handleLock);
    if (handle != -1) {
        closesocket(AsSocket(handle));
    }
    handle = s;
}

void TcpSocket::Close() {
    Adopt(-1);
}

void TcpSocket::Interrupt() {
    // Set before the lock is taken, so the owner sees it even when there is no socket yet, for
    // instance between two addresses in Connect.
    interrupted.store(true);
    std::lock_guard hold(handleLock);
    if (handle != -1) {
        // Shuts down but does not close: the owner may be using the socket in a call, and closing
        // stays its task.
        shutdown(AsSocket(handle), SD_BOTH);
    }
}

// Tries the addresses in the order getaddrinfo gives them and keeps the first that connects. On
// failure no socket stays open and the last error is returned. The interrupted flag is not cleared
// here.
std::optional<SocketError> TcpSocket::Connect(const std::string& host, uint16_t port,
                                              int32_t timeoutMs) {
    Close();
    // Must come before getaddrinfo, which fails until Winsock is started.
    if (!StartWinsock()) {
        return SocketError{SocketFailure::Failed, "Winsock could not be started"};
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || found == nullptr) {
        return SocketError{SocketFailure::Resolve,
                           "resolve " + host + ": " + WinsockText(WSAGetLastError())};
    }
    std::optional<SocketError> last;
    for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
        if (interrupted.load()) {
            last = InterruptedError("connect");
            break;
        }
        const SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (s == INVALID_SOCKET) {
            last = WinsockError("socket", WSAGetLastError());
            continue;
        }
        // Has to be set before the connect, which would otherwise block for the system's own
        // time-out, out of reach of the deadline.
        u_long nonBlocking = 1;
        ioctlsocket(s, FIONBIO, &nonBlocking);
        Adopt(static_cast<intptr_t>(s));  // from here an interrupt shuts the connect down
        last = ConnectOne(s, *a, deadline, interrupted);
        if (!last) {
            SetOptions(s);
            break;
        }
        // Closes the failed socket, as the next address needs a new one of its own family. The
        // error in last was built before this, so closing cannot change it.
        Close();
        if (RemainingMs(deadline) == 0) {
            break;
        }
    }
    freeaddrinfo(found);
    return last;
}

// Returns none only once every byte was handed to the system, which does not mean that the server
// has read them. One deadline covers all rounds.
std::optional<SocketError> TcpSocket::SendAll(std::string_view bytes, int32_t timeoutMs) {
    if (handle == -1) {
        return SocketError{SocketFailure::Closed, "send: not connected"};
    }
    if (interrupted.load()) {
        return InterruptedError("send");
    }
    const SOCKET s = AsSocket(handle);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!bytes.empty()) {
        // send takes its length as an int, so a round offers at most 1 GiB: a text of 2.5 GiB
        // needs at least three rounds. What send did not take is offered again.
        const int chunk = bytes.size() > (1u << 30) ? (1 << 30) : static_cast<int>(bytes.size());
        const int sent = send(s, bytes.data(), chunk, 0);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        const int code = WSAGetLastError();
        if (code != WSAEWOULDBLOCK) {
            return WinsockError("send", code);
        }
        // The system's send buffer is full, so wait until it has room. The deadline is checked
        // only here; sends that do not block go on regardless of it.
        const Wait wait = WaitFor(s, true, deadline, interrupted);
        if (wait == Wait::Interrupted) {
            return InterruptedError("send");
        }
        if (wait == Wait::TimedOut) {
            return SocketError{SocketFailure::TimedOut, "send: the server took nothing in time"};
        }
        if (wait == Wait::Failed) {
            return SocketError{SocketFailure::Closed, "send: the connection was closed"};
        }
    }
    return std::nullopt;
}

// Tries recv before waiting, so data already there is returned even with a timeoutMs of 0. It may
// be fewer bytes than size, and the caller goes by the count.
SocketReceived TcpSocket::Receive(char* buffer, std::size_t size, int32_t timeoutMs) {
    if (handle == -1) {
        return {0, SocketError{SocketFailure::Closed, "receive: not connected"}};
    }
    if (interrupted.load()) {
        return {0, InterruptedError("receive")};
    }
    const SOCKET s = AsSocket(handle);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // recv takes an int as well; a larger buffer is simply filled with at most 1 GiB per call.
    const int chunk = size > (1u << 30) ? (1 << 30) : static_cast<int>(size);
    for (;;) {
        const int got = recv(s, buffer, chunk, 0);
        if (got > 0) {
            return {static_cast<std::size_t>(got), std::nullopt};
        }
        // Zero bytes mean that the other side ended its sending in an orderly way, unlike a reset,
        // which comes as an error code below.
        if (got == 0) {
            return {
                0, SocketError{SocketFailure::Closed, "receive: the server closed the connection"}};
        }
        const int code = WSAGetLastError();
        if (code != WSAEWOULDBLOCK) {
            return {0, WinsockError("receive", code)};
        }
        const Wait wait = WaitFor(s, false, deadline, interrupted);
        if (wait == Wait::Interrupted) {
            return {0, InterruptedError("receive")};
        }
        if (wait == Wait::TimedOut) {
            return {0, SocketError{SocketFailure::TimedOut, "receive: no answer in time"}};
        }
        // Gives the general Closed without asking for a code; after Ready the loop calls recv
        // again, which fetches the data or the precise error.
        if (wait == Wait::Failed) {
            return {0, SocketError{SocketFailure::Closed, "receive: the connection was closed"}};
        }
    }
}
