// The client and the sharing worker against servers that misbehave, natively (posix
// listeners and signals): one that never answers, one that trickles a reply a byte at a
// time, one that never reads, one paused with SIGSTOP, and one whose AUTH is renamed
// (it echoes the password in its error). Each costs its limit, not a multiple of it, and
// an interrupt from another thread ends any of them at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "redis/redis_connection.h"
#include "share/share_engine.h"
#include "share/share_worker.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_redis.h"

namespace {

using Clock = std::chrono::steady_clock;

// The tests time RedisConnection and the sharing worker while a server stalls, with a steady clock
// so that changes to the wall clock cannot distort the result. Listener plays the simple stalling
// servers on the loopback address, and each is met twice: once with a short limit that must
// expire, once with a long one that another thread cuts short through Interrupt. The other two
// tests use real Redis servers, one stopped by a signal while the worker shuts down, one started
// here with AUTH renamed.
int64_t MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A listener on 127.0.0.1 at a port of the system's choice; serve (when set) runs on a
// thread of its own for each connection it accepts, until the listener goes.
class Listener {
  public:
    explicit Listener(std::function<void(int fd, const std::atomic<bool>& stop)> serve = {}) {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port is still 0 here, which lets the system choose a free one; getsockname then
        // reads back which.
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd, 8);
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        // Without serve nothing calls accept, yet a client still connects, because the system
        // completes the handshake for connections in the backlog. It then simply gets no reply.
        if (serve) {
            acceptor = std::thread([this, serve] {
                // The thread accepts one connection, serves it and ends. Later connects wait in
                // the backlog.
                const int client = accept(fd, nullptr, nullptr);
                if (client >= 0) {
                    serve(client, stop);
                    close(client);
                }
            });
        }
    }
    ~Listener() {
        // The flag is set first so that a running serve leaves its loop, and shutdown wakes a
        // thread still blocked in accept. The join comes last and is needed because the thread
        // uses members of this object.
        stop = true;
        shutdown(fd, SHUT_RDWR);
        close(fd);
        if (acceptor.joinable()) {
            acceptor.join();
        }
    }
    uint16_t Port() const { return port; }
    // No user or password is set, so Open has no login to wait for and succeeds even against a
    // server that never says a word.
    RedisEndpoint Endpoint(int32_t replyTimeoutMs) const {
        RedisEndpoint e;
        e.host = "127.0.0.1";
        e.port = port;
        e.connectTimeoutMs = 500;
        e.replyTimeoutMs = replyTimeoutMs;
        return e;
    }

  private:
    int fd = -1;
    uint16_t port = 0;
    std::atomic<bool> stop{false};
    std::thread acceptor;
};

constexpr int32_t LimitMs = 500;
// With a limit of 500 ms a stall must end before 1000 ms, so a limit spent twice, say once for
// writing and once for reading, fails the test.
constexpr int64_t BoundMs = 2 * LimitMs;

TEST(RedisFaultsTest, EachStalledServerCostsItsLimitAndAnInterruptEndsItAtOnce) {
    struct Case {
        const char* name;
        std::function<void(int, const std::atomic<bool>&)> serve;  // none: never accepted
        RedisCommand command;
    };
    const Case cases[] = {
        {"a listener that never answers", {}, {"PING"}},
        {"a server that trickles one byte at a time",
         [](int fd, const std::atomic<bool>& stop) {
             // The reply is 9 + 100000 + 2 bytes long and at 5 ms a byte would take over eight
             // minutes. Data keeps arriving, so a limit that started afresh with each byte would
             // not expire.
             const std::string reply = "$100000\r\n" + std::string(100000, 'x') + "\r\n";
             for (std::size_t i = 0; i < reply.size() && !stop; ++i) {
                 // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise
                 // SIGPIPE would end the whole test program.
                 if (send(fd, &reply[i], 1, MSG_NOSIGNAL) != 1) {
                     return;
                 }
                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
             }
         },
         {"PING"}},
        {"a server that never reads",
         [](int, const std::atomic<bool>& stop) {
             // The socket stays open but unread. The command's value of 64 MiB is more than the
             // socket buffers take, so the client stalls while writing, not while waiting for a
             // reply.
             while (!stop) {
                 std::this_thread::sleep_for(std::chrono::milliseconds(5));
             }
         },
         {"SET", "k", std::string(64 << 20, 'x')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Listener listener(c.serve);
            RedisConnection connection;
            ASSERT_FALSE(connection.Open(listener.Endpoint(LimitMs)));
            const Clock::time_point start = Clock::now();
            const RedisResult r = connection.Run(c.command);
            const int64_t took = MsSince(start);
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.error->kind, RedisErrorKind::TryAgain) << r.error->text;
            // The lower bound, with 50 ms of slack, shows that the limit ended the call and not
            // some early error.
            EXPECT_GE(took, LimitMs - 50) << r.error->text;
            EXPECT_LT(took, BoundMs) << r.error->text;
            EXPECT_FALSE(connection.IsOpen());
        }
        {
            // The same stall with a long limit, interrupted from another thread.
            Listener listener(c.serve);
            RedisConnection connection;
            // With a limit of 60 s only the interrupt can end the Run within BoundMs.
            ASSERT_FALSE(connection.Open(listener.Endpoint(60000)));
            std::thread interrupter([&] {
                // The delay lets Run get into its stall before the interrupt comes.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                connection.Interrupt();
            });
            const Clock::time_point start = Clock::now();
            const RedisResult r = connection.Run(c.command);
            const int64_t took = MsSince(start);
            interrupter.join();
            ASSERT_TRUE(r.error);
            EXPECT_EQ(r.error->kind, RedisErrorKind::Interrupted) << r.error->text;
            EXPECT_LT(took, BoundMs);
            // Interrupted until cleared: a new Open fails at once, then works again.
            EXPECT_EQ(connection.Open(listener.Endpoint(LimitMs))->kind,
                      RedisErrorKind::Interrupted);
            connection.ClearInterrupt();
            // The listener's thread has already taken its one connection, but the backlog is
            // enough for this Open to succeed.
            EXPECT_FALSE(connection.Open(listener.Endpoint(LimitMs)));
        }
    }

    // A connect to a host that never answers, interrupted.
    RedisConnection connection;
    RedisEndpoint dead;
    dead.host = "192.0.2.1";
    dead.port = 6379;
    dead.connectTimeoutMs = 60000;
    std::thread interrupter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        connection.Interrupt();
    });
    const Clock::time_point start = Clock::now();
    const std::optional<RedisError> failed = connection.Open(dead);
    const int64_t took = MsSince(start);
    interrupter.join();
    ASSERT_TRUE(failed);
    // The kind of error is not checked, because a network may report the address as unreachable
    // before the interrupt comes.
    EXPECT_LT(took, BoundMs) << failed->text;
}

// A missing or empty file gives an empty line, which atoi turns into 0; the callers check for that
// before using the number as a process id.
std::string ReadLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// Pauses a process for the life of this object.
class Paused {
  public:
    // SIGSTOP cannot be caught or ignored. The system keeps the process's sockets open meanwhile,
    // so its peers see silence, not a closed connection.
    explicit Paused(pid_t pid) : pid(pid) { kill(pid, SIGSTOP); }
    ~Paused() { kill(pid, SIGCONT); }

  private:
    pid_t pid;
};

class NoLists final : public ShareListTarget {
  public:
    void AddShared(ListKind, std::string_view, std::string_view, int32_t) override {}
    void RenewShared(ListKind, std::string_view, std::string_view, int32_t) override {}
};

TEST(RedisFaultsTest, StoppingTheWorkerNeverWaitsOnAPausedServer) {
    std::string whyNot;
    std::optional<TestRedis> redis = TestRedis::FromEnvironment(whyNot);
    ASSERT_TRUE(redis) << whyNot;
    ASSERT_TRUE(redis->Control("up"));
    const pid_t pid = static_cast<pid_t>(
        std::atoi(ReadLine(std::getenv("HARVEX_REDIS_DIR") + std::string("/redis.pid")).c_str()));
    // kill with pid 0 would signal the test's own process group, so a missing pid file must stop
    // the test here.
    ASSERT_GT(pid, 0);
    TempDir home;
    ShareSettings settings;
    settings.host = "127.0.0.1";
    settings.port = redis->Port();
    settings.user = "harvex";
    settings.password = redis->Password("harvex");
    // The changing number keeps runs apart: a clock of 12345678 ms gives "faults-345678".
    settings.group = "faults-" + std::to_string(SteadyMilliseconds() % 1000000);
    settings.connectTimeoutMs = 10000;  // a reply may take 20 s
    ShareEngine engine(settings, ShareFilesIn(home.Path()), "a");
    engine.Open();
    std::atomic<int> wakes{0};
    auto worker = std::make_unique<TShareWorker>(engine, [&] { ++wakes; });
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    // The wake callback only counts, so this loop calls Woken itself every 5 ms until the link is
    // up or 20 s have passed.
    while (engine.Status().state != ShareLinkState::Connected && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        worker->Woken();
    }
    ASSERT_EQ(engine.Status().state, ShareLinkState::Connected);
    {
        Paused paused(pid);
        // The link waits on the paused server for this one's reply, the reader in its read.
        engine.PublishAdd(ListKind::Subject, "held", "p", 1);
        // Time for the link to send the add and start waiting for its reply.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const Clock::time_point start = Clock::now();
        // The worker is destroyed inside this scope, so the server stays stopped until its
        // destructor has returned.
        worker.reset();
        EXPECT_LT(MsSince(start), 1000) << "far below the reply's 20 s";
    }
    // The add got no reply, so it still waits in the outbox and is not lost by the stop.
    EXPECT_EQ(engine.Status().outboxWaiting, 1u);
    engine.Close();
}

TEST(RedisFaultsTest, ARenamedAuthNeverShowsThePasswordItEchoes) {
    TempDir dir;
    uint16_t port = 0;
    {
        Listener probe;  // a free port, given back at once
        port = probe.Port();
    }
    // With AUTH renamed the server takes the login for an unknown command, and its ERR text quotes
    // the arguments, the password among them.
    const std::string conf =
        dir.Write("redis.conf", "bind 127.0.0.1\nport " + std::to_string(port) +
                                    "\nsave \"\"\nappendonly no\n"
                                    "daemonize yes\npidfile " +
                                    (dir / "redis.pid") + "\nrename-command AUTH \"\"\n");
    // As a daemon the server lets this command return early, so an exit code of 0 does not yet
    // mean that it accepts connections.
    ASSERT_EQ(std::system(("redis-server " + conf + " >/dev/null 2>&1").c_str()), 0);
    RedisEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = port;
    endpoint.user = "harvex";
    endpoint.password = "the-secret-4711";
    std::optional<RedisError> failed;
    // Up to 200 tries 25 ms apart give the server about 5 s to start. Only TryAgain is retried;
    // success or another kind of error is the result to check.
    for (int i = 0; i < 200; ++i) {
        RedisConnection connection;
        failed = connection.Open(endpoint);
        if (!failed || failed->kind != RedisErrorKind::TryAgain) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The daemon is stopped before the assertions, since a failed ASSERT would return and leave it
    // running.
    const pid_t pid = static_cast<pid_t>(std::atoi(ReadLine(dir / "redis.pid").c_str()));
    if (pid > 0) {
        kill(pid, SIGTERM);
    }
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, RedisErrorKind::Failed) << failed->text;
    EXPECT_EQ(failed->text.find("the-secret-4711"), std::string::npos) << failed->text;
    // The message must be the client's own sentence, which takes only the word ERR from the
    // server's reply.
    EXPECT_NE(failed->text.find("did not take the login (it answered ERR)"), std::string::npos)
        << failed->text;
}

}  // namespace
