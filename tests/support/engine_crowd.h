// Several sharing engines in one process, each with a home of its own and its worker
// thread, and the caller's thread as the window of every one: it publishes Adds at a
// steady rate at each, applies what the others published, and records when each Add went
// out and when, and how often, it reached each other engine. For the tests and the
// benchmarks of sharing under load and across a failover; every run is bounded in time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "share/share_engine.h"

class EngineCrowd {
  public:
    // engines engines on settings, their homes under homeDir (which must exist).
    EngineCrowd(const ShareSettings& settings, const std::string& homeDir, std::size_t engines);
    ~EngineCrowd();
    EngineCrowd(const EngineCrowd&) = delete;
    EngineCrowd& operator=(const EngineCrowd&) = delete;

    // One more engine, which publishes nothing and reads the streams from their start, as
    // a coordinator that joins later does. Returns its number.
    std::size_t AddReader();

    // Runs the window loop for ms, each engine publishing addsPerSecond Adds (0: none).
    void Run(uint64_t ms, uint32_t addsPerSecond);
    // Runs the window loop without publishing until every Add published has reached every
    // other engine and no outbox holds anything, or ms passed. True when it got there.
    bool Settle(uint64_t ms);
    // Runs the window loop until every engine says it is connected, or ms passed.
    bool AwaitConnected(uint64_t ms);

    struct Tally {
        uint64_t published = 0;  // Adds published, all engines together
        uint64_t missing = 0;    // an Add and another engine it never reached
        uint64_t doubled = 0;    // an Add applied more than once at one engine
        // Each arrival at a publishing engine (not at a reader that joined later): applied
        // minus published in microseconds, sorted.
        std::vector<uint64_t> delaysUs;
    };
    Tally Count() const;
    // The first arrival anywhere (steady ms) of an Add published at or after fromMs; 0
    // when none arrived.
    uint64_t FirstArrivalOfAddsFrom(uint64_t fromMs) const;

    std::size_t Size() const { return members.size(); }
    ShareStatus Status(std::size_t engine) const;
    // Everything engine traced so far.
    const std::vector<std::string>& Trace(std::size_t engine) const;

    // The p-th percentile (0 to 100) of sorted values; 0 for none.
    static uint64_t Percentile(const std::vector<uint64_t>& sorted, double p);

  private:
    struct Member;
    void Turn(bool publish, uint32_t addsPerSecond, uint64_t startMs);
    // Turns without publishing until done() holds or ms passed, resting between turns as
    // long as done() leaves in restMs (2 ms unless it says otherwise).
    bool TurnUntil(uint64_t ms, const std::function<bool(uint32_t& restMs)>& done);

    std::vector<std::unique_ptr<Member>> members;
    std::map<std::string, uint64_t> publishedAt;  // text -> when (microseconds)
    const ShareSettings settings;
    const std::string homeDir;
};
