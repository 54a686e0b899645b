// Sharing under load and across failovers, natively: engines in one process (each with
// its worker thread, tests/support/engine_crowd.h) publishing Adds at a steady rate
// through servers of the benchmark's own, started with the tests' fixture scripts in
// scratch folders and stopped by their process ids at the end.
// - ShareFailover: three data nodes and three sentinels (down-after-milliseconds 2000);
//   two engines publish 100 Adds a second each while the master is killed ten times (the
//   killed node started again and back in sync before the next kill), the replicas in
//   step with it (lagging:0) or behind it (lagging:1: stopped for 0.8 s before the kill,
//   behind a 32 MB value that fills the pipes to them, so that the master dies with Adds
//   that no replica holds). Targets: no Add missing at the other engine nor at a third
//   that joins at the end, none doubled, and an Add published after each kill applied at
//   the other within 10 s of the kill.
// - ShareWaitCost: an Add applied at the other engine, p99, with replicas (each batch
//   waits for WAIT 1) against a lone server, rounds of each taking turns; target: at
//   most 1.2x.
// - ShareTwentyEngines: 20 engines on one lone server, 50 Adds a second each; target:
//   applied p99 at most 100 ms; the server's CPU and memory are reported.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "redis/redis_connection.h"
#include "tests/support/engine_crowd.h"
#include "tests/support/test_redis.h"
#include "tests/support/test_sentinels.h"
#include "tests/support/test_share_settings.h"

namespace {

// A folder of scratch, removed at the end.
struct Scratch {
    explicit Scratch(const std::string& what)
        : dir(std::filesystem::temp_directory_path() /
              ("harvex_bench_" + what + "_" + std::to_string(std::rand()))) {
        std::filesystem::create_directories(dir);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::filesystem::path dir;
};

// Servers of one fixture script in a scratch folder, stopped at the end.
class ScratchServers {
  public:
    ScratchServers(const char* script, const std::string& what, const std::string& extra = "")
        : script(script), scratch(what) {
        started = Script("start", extra);
    }
    ~ScratchServers() { Script("stop", ""); }
    bool Started() const { return started; }
    const std::filesystem::path& Dir() const { return scratch.dir; }

  private:
    bool Script(const char* command, const std::string& extra) const {
        const std::string line = std::string("sh '") + script + "' " + command + " '" +
                                 scratch.dir.string() + "' " + extra + " >/dev/null 2>&1";
        return std::system(line.c_str()) == 0;
    }
    std::string script;
    Scratch scratch;
    bool started = false;
};

// The lone server of a scratch folder (at port 0 when it did not start).
TestRedis LoneRedis(const ScratchServers& servers) {
    std::string whyNot;
    return TestRedis::FromFolder(servers.Dir().string(), whyNot).value_or(TestRedis{});
}

ShareSettings LoneSettings(const ScratchServers& redis) {
    ShareSettings s = ShareSettingsOn(LoneRedis(redis), "bench");
    s.streamLength = 100000;
    s.connectTimeoutMs = 500;
    return s;
}

ShareSettings SentinelSettings(const TestSentinels& sentinels) {
    ShareSettings s = ShareSettingsThrough(sentinels, "bench");
    s.streamLength = 100000;
    s.connectTimeoutMs = 500;
    return s;
}

// A number of a line "key:value" of an INFO text, or -1.
double InfoNumber(const std::string& info, const std::string& key) {
    const std::size_t at = info.find("\n" + key + ":");
    return at == std::string::npos ? -1 : std::atof(info.c_str() + at + key.size() + 2);
}

RedisResult Admin(const ScratchServers& redis, const RedisCommand& command) {
    return LoneRedis(redis).Admin(command);
}

std::string Info(const ScratchServers& redis, const char* section) {
    return "\n" + Admin(redis, {"INFO", section}).reply.text;
}

// The lone server ticks as the replicated one does (hz 100, as the README advises), so
// that the two differ only in their replicas.
bool TickFast(const ScratchServers& redis) {
    return !Admin(redis, {"CONFIG", "SET", "hz", "100"}).error;
}

void Report(benchmark::State& state, const EngineCrowd::Tally& tally) {
    state.counters["adds"] = static_cast<double>(tally.published);
    state.counters["missing"] = static_cast<double>(tally.missing);
    state.counters["doubled"] = static_cast<double>(tally.doubled);
    state.counters["p50_ms"] =
        static_cast<double>(EngineCrowd::Percentile(tally.delaysUs, 50)) / 1000.0;
    state.counters["p99_ms"] =
        static_cast<double>(EngineCrowd::Percentile(tally.delaysUs, 99)) / 1000.0;
}

void BM_ShareFailover(benchmark::State& state) {
    const int kills = static_cast<int>(state.range(0));
    const bool lagging = state.range(1) != 0;
    for (auto _ : state) {
        ScratchServers servers(HARVEX_SENTINEL_SCRIPT, "sentinels", "2000");
        std::string whyNot;
        std::optional<TestSentinels> sentinels =
            TestSentinels::FromFolder(servers.Dir().string(), HARVEX_SENTINEL_SCRIPT, whyNot);
        if (!servers.Started() || !sentinels) {
            state.SkipWithError("the sentinels' fixture would not start");
            return;
        }
        Scratch homes("failover_homes");
        EngineCrowd crowd(SentinelSettings(*sentinels), homes.dir.string(), 2);
        if (!crowd.AwaitConnected(20000)) {
            state.SkipWithError("the engines did not connect");
            return;
        }
        uint64_t worstRecoveryMs = 0;
        int recovered = 0;
        for (int k = 0; k < kills; ++k) {
            crowd.Run(2000, 100);
            const int master = sentinels->MasterNode();
            if (master == 0) {
                state.SkipWithError("no master");
                return;
            }
            const int replicas[] = {master % 3 + 1, (master + 1) % 3 + 1};
            if (lagging) {
                for (int r : replicas) {
                    sentinels->Pause(r);
                }
                RedisConnection admin;
                if (!admin.Open(sentinels->NodeEndpoint(master))) {
                    admin.Run({"SET", "ballast", std::string(32 * 1024 * 1024, 'b')}, 20000);
                }
                crowd.Run(800, 100);
            }
            const uint64_t killedAt = SteadyMilliseconds();
            const bool killed = sentinels->Kill(master);
            if (lagging) {
                for (int r : replicas) {
                    sentinels->Resume(r);
                }
            }
            if (!killed) {
                state.SkipWithError("the master could not be killed");
                return;
            }
            // Publishing goes on until an Add published after the kill reached the other
            // engine (30 s at most), and 2 s more.
            uint64_t arrived = 0;
            for (int turn = 0; turn < 300 && arrived == 0; ++turn) {
                crowd.Run(100, 100);
                arrived = crowd.FirstArrivalOfAddsFrom(killedAt);
            }
            crowd.Run(2000, 100);
            if (arrived != 0) {
                ++recovered;
                worstRecoveryMs = std::max(worstRecoveryMs, arrived - killedAt);
            }
            sentinels->Up(master);
            if (!sentinels->AwaitReplicas(30000)) {
                state.SkipWithError("the killed node did not come back as a replica");
                return;
            }
        }
        crowd.AddReader();
        const bool settled = crowd.Settle(120000);
        if (!settled) {
            // What kept the engines from settling, for whoever reads the run.
            for (std::size_t e = 0; e < crowd.Size(); ++e) {
                const ShareStatus status = crowd.Status(e);
                std::fprintf(stderr, "engine %zu: %s, %zu in the outbox\n", e,
                             ShareStatusLine(status).c_str(), status.outboxWaiting);
                const std::vector<std::string>& trace = crowd.Trace(e);
                for (std::size_t i = trace.size() > 8 ? trace.size() - 8 : 0; i < trace.size();
                     ++i) {
                    std::fprintf(stderr, "  %s\n", trace[i].c_str());
                }
            }
        }
        Report(state, crowd.Count());
        state.counters["kills"] = kills;
        state.counters["recovered"] = recovered;
        state.counters["worst_recovery_ms"] = static_cast<double>(worstRecoveryMs);
        state.counters["settled"] = settled ? 1 : 0;
    }
}
BENCHMARK(BM_ShareFailover)
    ->ArgNames({"kills", "lagging"})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Rounds take turns, a lone server's and the replicated one's, each with two fresh engines
// in a group of its own, so that both meet the same load of the machine.
void BM_ShareWaitCost(benchmark::State& state) {
    const int rounds = static_cast<int>(state.range(0));
    const uint64_t roundMs = static_cast<uint64_t>(state.range(1)) * 1000;
    for (auto _ : state) {
        ScratchServers lone(HARVEX_REDIS_SCRIPT, "redis");
        ScratchServers replicated(HARVEX_SENTINEL_SCRIPT, "sentinels", "2000");
        std::string whyNot;
        std::optional<TestSentinels> sentinels =
            TestSentinels::FromFolder(replicated.Dir().string(), HARVEX_SENTINEL_SCRIPT, whyNot);
        if (!lone.Started() || !TickFast(lone) || !replicated.Started() || !sentinels) {
            state.SkipWithError("the servers would not start");
            return;
        }
        std::vector<uint64_t> delays[2];
        uint64_t missing = 0;
        uint64_t doubled = 0;
        for (int round = 0; round < rounds; ++round) {
            for (int withReplicas = 0; withReplicas < 2; ++withReplicas) {
                ShareSettings settings =
                    withReplicas != 0 ? SentinelSettings(*sentinels) : LoneSettings(lone);
                settings.group = "wait-" + std::to_string(round);
                Scratch homes("wait_homes");
                EngineCrowd crowd(settings, homes.dir.string(), 2);
                if (!crowd.AwaitConnected(20000)) {
                    state.SkipWithError("the engines did not connect");
                    return;
                }
                crowd.Run(roundMs, 100);
                crowd.Settle(30000);
                const EngineCrowd::Tally tally = crowd.Count();
                missing += tally.missing;
                doubled += tally.doubled;
                delays[withReplicas].insert(delays[withReplicas].end(), tally.delaysUs.begin(),
                                            tally.delaysUs.end());
            }
        }
        for (std::vector<uint64_t>& d : delays) {
            std::sort(d.begin(), d.end());
        }
        const auto ms = [](uint64_t us) { return static_cast<double>(us) / 1000.0; };
        const double loneP99 = ms(EngineCrowd::Percentile(delays[0], 99));
        const double replicasP99 = ms(EngineCrowd::Percentile(delays[1], 99));
        state.counters["lone_p50_ms"] = ms(EngineCrowd::Percentile(delays[0], 50));
        state.counters["lone_p99_ms"] = loneP99;
        state.counters["replicas_p50_ms"] = ms(EngineCrowd::Percentile(delays[1], 50));
        state.counters["replicas_p99_ms"] = replicasP99;
        state.counters["p99_ratio"] = loneP99 > 0 ? replicasP99 / loneP99 : 0;
        state.counters["missing"] = static_cast<double>(missing);
        state.counters["doubled"] = static_cast<double>(doubled);
    }
}
BENCHMARK(BM_ShareWaitCost)
    ->ArgNames({"rounds", "seconds"})
    ->Args({4, 10})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_ShareTwentyEngines(benchmark::State& state) {
    for (auto _ : state) {
        ScratchServers redis(HARVEX_REDIS_SCRIPT, "redis");
        if (!redis.Started() || !TickFast(redis)) {
            state.SkipWithError("redis-server would not start");
            return;
        }
        Scratch homes("crowd_homes");
        EngineCrowd crowd(LoneSettings(redis), homes.dir.string(), 20);
        if (!crowd.AwaitConnected(20000)) {
            state.SkipWithError("the engines did not connect");
            return;
        }
        const std::string before = Info(redis, "cpu");
        const uint64_t start = SteadyMilliseconds();
        crowd.Run(static_cast<uint64_t>(state.range(0)) * 1000, 50);
        const double seconds = static_cast<double>(SteadyMilliseconds() - start) / 1000.0;
        const std::string after = Info(redis, "cpu");
        const std::string memory = Info(redis, "memory");
        crowd.Settle(30000);
        Report(state, crowd.Count());
        const auto cpu = [](const std::string& info) {
            return InfoNumber(info, "used_cpu_sys") + InfoNumber(info, "used_cpu_user");
        };
        state.counters["server_cpu_pct"] = (cpu(after) - cpu(before)) / seconds * 100.0;
        state.counters["server_used_MB"] = InfoNumber(memory, "used_memory") / (1024.0 * 1024.0);
        state.counters["server_rss_MB"] = InfoNumber(memory, "used_memory_rss") / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_ShareTwentyEngines)->Arg(30)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
