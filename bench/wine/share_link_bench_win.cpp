// harvex_share_link_bench.exe: the network floors beside the sharing benchmark, run by
// bench/wine/share_bench.sh against the same redis-server, from Wine. SERVER is
// "PORT USERFILE PASSFILE" (127.0.0.1; the user's name and password in files).
//   floor SERVER RATE SECONDS      the bare pair under sharing: one connection XADDs to a
//                                  stream at RATE a second, another waits in XREAD BLOCK
//                                  on it; prints "floor MICROSECONDS" from before each
//                                  XADD is sent until the reader has it.
//   stop SERVER ADMINFILE ROUNDS   turning sharing off (the workers stopped and the engine
//                                  closed, as the window's thread does) with an Add on its
//                                  way: ROUNDS with a healthy server, then ROUNDS with one
//                                  that holds every command (CLIENT PAUSE); prints
//                                  "stop healthy|paused MICROSECONDS" for each.
// Exit status: 0, 1 when the server cannot be used, 2 for a usage error.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/wine/bench_clock_win.h"
#include "redis/redis_connection.h"
#include "share/share_engine.h"
#include "share/share_worker.h"

namespace {

double NowMicros() {
    return Microseconds(Now());
}

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

RedisEndpoint EndpointOf(char** words) {
    RedisEndpoint e;
    e.host = "127.0.0.1";
    e.port = static_cast<uint16_t>(std::atoi(words[0]));
    e.user = FirstLine(words[1]);
    e.password = FirstLine(words[2]);
    return e;
}

int Floor(const RedisEndpoint& endpoint, int rate, int seconds) {
    RedisConnection writer;
    RedisConnection reader;
    if (writer.Open(endpoint) || reader.Open(endpoint)) {
        std::fprintf(stderr, "harvex_share_link_bench: the server cannot be used\n");
        return 1;
    }
    const std::string key = "harvex:floor:" + std::to_string(static_cast<long long>(NowMicros()));
    const int count = rate * seconds;
    std::vector<double> sent(static_cast<std::size_t>(count), 0.0);
    std::atomic<int> written{0};
    std::thread reading([&] {
        std::string last = "0-0";
        for (int got = 0; got < count;) {
            const RedisResult r = reader.Run(
                {"XREAD", "COUNT", "1000", "BLOCK", "5000", "STREAMS", key, last}, 10000);
            const double at = NowMicros();
            if (r.error) {
                std::fprintf(stderr, "harvex_share_link_bench: %s\n", r.error->text.c_str());
                return;
            }
            if (!r.reply.IsArray() || r.reply.elements.empty()) {
                if (written.load() >= count) {
                    return;
                }
                continue;
            }
            for (const RespReply& entry : r.reply.elements[0].elements[1].elements) {
                last = entry.elements[0].text;
                const int n = std::atoi(entry.elements[1].elements[1].text.c_str());
                if (n >= 0 && n < count) {
                    std::printf("floor %.1f\n", at - sent[static_cast<std::size_t>(n)]);
                }
                ++got;
            }
        }
    });
    const double start = NowMicros();
    for (int n = 0; n < count; ++n) {
        const double due = start + n * 1e6 / rate;
        while (NowMicros() < due) {
            if (due - NowMicros() > 2000) {
                Sleep(1);
            }
        }
        sent[static_cast<std::size_t>(n)] = NowMicros();
        const RedisResult r =
            writer.Run({"XADD", key, "MAXLEN", "~", "100000", "*", "n", std::to_string(n)});
        if (r.error) {
            std::fprintf(stderr, "harvex_share_link_bench: %s\n", r.error->text.c_str());
            break;
        }
        written.store(n + 1);
    }
    reading.join();
    writer.Run({"DEL", key});
    return 0;
}

class NoLists final : public ShareListTarget {
  public:
    void AddShared(ListKind, std::string_view, std::string_view, int32_t) override {}
    void RenewShared(ListKind, std::string_view, std::string_view, int32_t) override {}
};

// One round: sharing on until connected, an Add on its way, then off; the time off took.
double StopRound(const RedisEndpoint& endpoint, const RedisEndpoint& admin, bool paused,
                 const std::string& home) {
    ShareSettings settings;
    settings.host = endpoint.host;
    settings.port = endpoint.port;
    settings.user = endpoint.user;
    settings.password = endpoint.password;
    settings.group = "stopbench";
    settings.connectTimeoutMs = 2000;
    auto engine = std::make_unique<ShareEngine>(
        settings, ShareFiles{home + "\\stop_outbox.jnl", home + "\\stop_state.txt"}, "stopbench");
    engine->Open();
    auto worker = std::make_unique<TShareWorker>(*engine, [] {});
    for (int i = 0; i < 5000 && engine->Status().state != ShareLinkState::Connected; ++i) {
        Sleep(1);
        worker->Woken();
    }
    RedisConnection control;
    if (paused && !control.Open(admin)) {
        control.Run({"CLIENT", "PAUSE", "3000", "ALL"});
    }
    engine->PublishAdd(ListKind::Subject, "on its way", "p", 1);
    engine->FlushOutbox();
    Sleep(100);  // the link now waits on the server's reply, the reader in its read
    const double start = NowMicros();
    worker.reset();
    engine->Close();
    const double took = NowMicros() - start;
    if (paused) {
        control.Run({"CLIENT", "UNPAUSE"});
    }
    return took;
}

int Stop(const RedisEndpoint& endpoint, const RedisEndpoint& admin, int rounds) {
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    const std::string home = std::string(temp) + "harvex_stop_bench";
    CreateDirectoryA(home.c_str(), nullptr);
    for (bool paused : {false, true}) {
        for (int i = 0; i < rounds; ++i) {
            std::printf("stop %s %.1f\n", paused ? "paused" : "healthy",
                        StopRound(endpoint, admin, paused, home));
            std::fflush(stdout);
        }
    }
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: harvex_share_link_bench floor PORT USERFILE PASSFILE RATE SECONDS | "
                 "stop PORT USERFILE PASSFILE ADMINPASSFILE ROUNDS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "floor" && argc == 7 && std::atoi(argv[5]) > 0 && std::atoi(argv[6]) > 0) {
        return Floor(EndpointOf(argv + 2), std::atoi(argv[5]), std::atoi(argv[6]));
    }
    if (mode == "stop" && argc == 7 && std::atoi(argv[6]) > 0) {
        RedisEndpoint admin = EndpointOf(argv + 2);
        admin.user = "admin";
        admin.password = FirstLine(argv[5]);
        return Stop(EndpointOf(argv + 2), admin, std::atoi(argv[6]));
    }
    return Usage();
}
