// What a group's stream costs the Redis server: a real redis-server of its own (started
// with the tests' fixture script in a scratch folder, stopped at the end), filled through
// the sharing engine with Adds shaped like real ones (a subject of about 80 characters,
// a poster, a line count), and its used_memory read from INFO memory before and after.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_keys.h"
#include "redis/redis_connection.h"
#include "share/share_engine.h"
#include "tests/support/test_redis.h"
#include "tests/support/test_share_settings.h"

namespace {

// A redis-server for one benchmark run.
class ScratchRedis {
  public:
    ScratchRedis()
        : dir(std::filesystem::temp_directory_path() /
              ("harvex_bench_redis_" + std::to_string(std::rand()))) {
        started = Script("start");
    }
    ~ScratchRedis() {
        Script("stop");
        std::filesystem::remove_all(dir);
    }
    bool Started() const { return started; }
    // The server (at port 0 when it did not start).
    TestRedis Server() const {
        std::string whyNot;
        return TestRedis::FromFolder(dir.string(), whyNot).value_or(TestRedis{});
    }
    // used_memory of INFO memory, or -1.
    int64_t UsedMemory() const {
        const RedisResult r = Server().Admin({"INFO", "memory"});
        if (r.error) {
            return -1;
        }
        const std::string key = "used_memory:";
        const std::size_t at = r.reply.text.find(key);
        return at == std::string::npos ? -1 : std::atoll(r.reply.text.c_str() + at + key.size());
    }

  private:
    bool Script(const char* command) const {
        // The single quotes keep paths with spaces as one argument, and the redirection keeps the
        // script's output out of the benchmark's report.
        const std::string line = std::string("sh '") + HARVEX_REDIS_SCRIPT + "' " + command + " '" +
                                 dir.string() + "' >/dev/null 2>&1";
        // system waits for the script to end, and only exit status 0 counts as success.
        return std::system(line.c_str()) == 0;
    }
    std::filesystem::path dir;
    bool started = false;
};

// ApplyRemote needs a target for shared entries; this one discards them, so no duplicate list
// takes part in the measurement.
struct NoLists final : ShareListTarget {
    void AddShared(ListKind, std::string_view, std::string_view, int32_t) override {}
    void RenewShared(ListKind, std::string_view, std::string_view, int32_t) override {}
};

void BM_ShareStreamMemory(benchmark::State& state) {
    const std::size_t n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        ScratchRedis redis;
        if (!redis.Started()) {
            state.SkipWithError("redis-server would not start (tools/install-deps.sh)");
            return;
        }
        const int64_t before = redis.UsedMemory();
        const std::filesystem::path home = std::filesystem::temp_directory_path() /
                                           ("harvex_bench_share_" + std::to_string(std::rand()));
        std::filesystem::create_directories(home);
        ShareSettings settings = ShareSettingsOn(redis.Server(), "bench");
        settings.streamLength = static_cast<int32_t>(n);
        {
            ShareEngine engine(
                settings, ShareFiles{(home / "outbox.jnl").string(), (home / "state.txt").string()},
                "benchpc");
            engine.Open();
            std::size_t i = 0;
            for (const std::string& subject : SubjectKeys(n)) {
                engine.PublishAdd(ListKind::Subject, subject,
                                  "poster" + std::to_string(i % 500) + "@example.com",
                                  static_cast<int32_t>(1000 + i % 5000));
                ++i;
            }
            engine.FlushOutbox();
            NoLists lists;
            // Bounded: at most 10 minutes of steps.
            for (int step = 0; step < 60000 && engine.Status().published < n; ++step) {
                engine.RunNetworkStep(10);
                engine.ApplyRemote(lists);
            }
            if (engine.Status().published < n) {
                state.SkipWithError("not every entry was published");
            }
            engine.Close();
        }
        std::filesystem::remove_all(home);
        const int64_t after = redis.UsedMemory();
        state.counters["stream_MB"] = static_cast<double>(after - before) / (1024.0 * 1024.0);
        state.counters["bytes_per_entry"] = static_cast<double>(after - before) / n;
    }
}
BENCHMARK(BM_ShareStreamMemory)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
