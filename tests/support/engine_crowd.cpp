#include "tests/support/engine_crowd.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "share/share_worker.h"

namespace {

uint64_t Now() {
    return SteadyMilliseconds();
}

// Microseconds of the same clock, for the delays.
uint64_t NowUs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

struct EngineCrowd::Member final : ShareListTarget {
    struct Arrival {
        uint64_t firstUs = 0;
        uint32_t count = 0;
    };

    Member(const ShareSettings& settings, const std::string& home, std::size_t index)
        : name("crowd" + std::to_string(index)),
          engine(settings,
                 ShareFiles{home + "/" + name + "_outbox.jnl", home + "/" + name + "_state.txt"},
                 name) {
        trace = engine.Open();
        worker = std::make_unique<TShareWorker>(engine, [] {});
    }
    ~Member() override {
        worker.reset();
        engine.Close();
    }

    void AddShared(ListKind, std::string_view text, std::string_view, int32_t) override {
        Arrival& a = arrivals[std::string(text)];
        if (a.count++ == 0) {
            a.firstUs = NowUs();
        }
    }
    void RenewShared(ListKind, std::string_view, std::string_view, int32_t) override {}

    std::string name;
    ShareEngine engine;
    std::unique_ptr<TShareWorker> worker;
    std::vector<std::string> trace;
    std::map<std::string, Arrival> arrivals;
    bool publishes = true;
    uint64_t total = 0;    // Adds published, numbering the texts
    uint64_t thisRun = 0;  // of them in the run under way
};

EngineCrowd::EngineCrowd(const ShareSettings& settings, const std::string& homeDir,
                         std::size_t engines)
    : settings(settings), homeDir(homeDir) {
    for (std::size_t i = 0; i < engines; ++i) {
        members.push_back(std::make_unique<Member>(settings, homeDir, i));
    }
}

EngineCrowd::~EngineCrowd() = default;

std::size_t EngineCrowd::AddReader() {
    members.push_back(std::make_unique<Member>(settings, homeDir, members.size()));
    members.back()->publishes = false;
    return members.size() - 1;
}

void EngineCrowd::Turn(bool publish, uint32_t addsPerSecond, uint64_t startMs) {
    const uint64_t now = Now();
    for (std::unique_ptr<Member>& m : members) {
        if (publish && addsPerSecond > 0 && m->publishes) {
            // As many as are due since the run began, so that a slow turn catches up.
            const uint64_t due = (now - startMs) * addsPerSecond / 1000 + 1;
            while (m->thisRun < due) {
                ++m->thisRun;
                const std::string text = m->name + " add " + std::to_string(++m->total);
                publishedAt[text] = NowUs();
                m->engine.PublishAdd(ListKind::Subject, text, "Crowd <crowd@example.org>", 100);
            }
        }
        m->engine.FlushOutbox();
        m->engine.ApplyRemote(*m);
        for (std::string& line : m->engine.TakeTraceLines()) {
            m->trace.push_back(std::move(line));
        }
    }
}

void EngineCrowd::Run(uint64_t ms, uint32_t addsPerSecond) {
    for (std::unique_ptr<Member>& m : members) {
        m->thisRun = 0;
    }
    const uint64_t start = Now();
    while (Now() - start < ms) {
        Turn(true, addsPerSecond, start);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool EngineCrowd::TurnUntil(uint64_t ms, const std::function<bool(uint32_t& restMs)>& done) {
    const uint64_t start = Now();
    for (;;) {
        Turn(false, 0, start);
        uint32_t restMs = 2;
        if (done(restMs)) {
            return true;
        }
        if (Now() - start >= ms) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(restMs));
    }
}

bool EngineCrowd::Settle(uint64_t ms) {
    return TurnUntil(ms, [this](uint32_t& restMs) {
        for (const std::unique_ptr<Member>& m : members) {
            if (m->engine.Status().outboxWaiting != 0) {
                return false;
            }
        }
        restMs = 20;  // every outbox is empty: only arrivals are awaited now
        return Count().missing == 0;
    });
}

bool EngineCrowd::AwaitConnected(uint64_t ms) {
    return TurnUntil(ms, [this](uint32_t&) {
        for (const std::unique_ptr<Member>& m : members) {
            if (m->engine.Status().state != ShareLinkState::Connected) {
                return false;
            }
        }
        return true;
    });
}

EngineCrowd::Tally EngineCrowd::Count() const {
    Tally tally;
    tally.published = publishedAt.size();
    for (const auto& [text, when] : publishedAt) {
        const std::string owner = text.substr(0, text.find(' '));
        for (const std::unique_ptr<Member>& m : members) {
            if (m->name == owner) {
                continue;
            }
            const auto arrival = m->arrivals.find(text);
            if (arrival == m->arrivals.end()) {
                ++tally.missing;
                continue;
            }
            if (arrival->second.count > 1) {
                ++tally.doubled;
            }
            if (!m->publishes) {
                continue;  // a reader that joined later: its delays say nothing
            }
            tally.delaysUs.push_back(arrival->second.firstUs -
                                     std::min(when, arrival->second.firstUs));
        }
    }
    std::sort(tally.delaysUs.begin(), tally.delaysUs.end());
    return tally;
}

uint64_t EngineCrowd::FirstArrivalOfAddsFrom(uint64_t fromMs) const {
    uint64_t first = 0;
    for (const std::unique_ptr<Member>& m : members) {
        for (const auto& [text, arrival] : m->arrivals) {
            const auto sent = publishedAt.find(text);
            if (sent != publishedAt.end() && sent->second >= fromMs * 1000 &&
                (first == 0 || arrival.firstUs < first)) {
                first = arrival.firstUs;
            }
        }
    }
    return first == 0 ? 0 : std::max<uint64_t>(first / 1000, 1);
}

ShareStatus EngineCrowd::Status(std::size_t engine) const {
    return members[engine]->engine.Status();
}

const std::vector<std::string>& EngineCrowd::Trace(std::size_t engine) const {
    return members[engine]->trace;
}

uint64_t EngineCrowd::Percentile(const std::vector<uint64_t>& sorted, double p) {
    if (sorted.empty()) {
        return 0;
    }
    const std::size_t at =
        static_cast<std::size_t>(p / 100.0 * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(at, sorted.size() - 1)];
}
