// The inside of ShareEngine, shared by its window part (share_engine.cpp) and its network
// part (share_link.cpp). Fields are grouped by who may touch them: under the lock (both
// threads), the window thread only, the network thread only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "redis/redis_connection.h"
#include "share/remote_advice.h"
#include "share/share_engine.h"
#include "share/share_entry.h"
#include "share/share_machines.h"
#include "share/share_outbox.h"
#include "share/share_state.h"
#include "util/journal.h"

// One thing the network part read for the window, in stream order.
struct RemoteItem {
    enum class Kind {
        Entry,   // another origin's entry: apply it
        Passed,  // an entry not to apply (our own, or skipped): only the position moves
        Streams  // the streams start again (epoch and positions below), or only a new epoch
    };
    Kind kind = Kind::Entry;
    ShareStream stream = ShareStream::Adds;
    std::string id;  // Entry, Passed: the stream id
    ShareEntry entry;
    std::string epoch;       // Streams
    bool fromStart = false;  // Streams: applied ids go back to 0-0
};

// The network part's own state; only RunNetworkStep touches it.
struct ShareLinkPart {
    RedisConnection connection;
    uint64_t version = 0;  // the settings version the link is for
    ShareSettings settings;
    bool stopped = false;               // refused or unusable until the settings change
    std::string ids[ShareStreamCount];  // where reading goes on
    std::string epoch;                  // the server's epoch as last seen
    bool caughtUp = false;              // read up to the end once since connecting
    bool everConnected = false;
    bool outageSaid = false;
    std::vector<ShareEntry> republish;  // taken entries to publish again, in order
    uint64_t retryAtMs = 0;
    uint32_t retryDelayMs = 0;
    uint64_t nextEpochCheckMs = 0;
    std::map<std::string, uint64_t> heard;  // other origin -> when last read
};

class ShareEngineCore {
  public:
    ShareEngineCore(ShareSettings settings, ShareFiles files, std::string computerName,
                    ShareClock clock);

    // Fixed from the start.
    const ShareFiles files;
    const std::string computerName;
    const ShareClock clock;
    ShareClock wallClock = WallMilliseconds;  // set once, before Open

    // Under lock.
    std::mutex lock;
    std::condition_variable wake;
    ShareSettings settings;
    uint64_t settingsVersion = 1;
    bool stopping = false;
    bool opened = false;
    std::string origin;
    ShareOutbox outbox;
    std::deque<RemoteItem> inbox;
    ShareStatus status;
    std::vector<std::string> trace;
    std::string startIds[ShareStreamCount];  // where the network part starts reading
    std::string startEpoch;

    // Window thread only.
    ShareState state;
    Journal journal;
    bool journalUsable = false;
    RemoteAdvice remoteAdvice;
    ShareMachines machines;
    std::string lastAppliedId;  // the newest stream id applied, of either stream
    bool stateDirty = false;
    uint64_t lastSaveMs = 0;

    // Network thread only.
    ShareLinkPart link;

    // Called with lock held.
    void Say(std::string line) { trace.push_back(std::move(line)); }
};

// The network part: one step (share_link.cpp).
bool RunLinkStep(ShareEngineCore& core, int32_t waitMs);

// The keys of a group's streams and epoch.
std::string StreamKey(const std::string& group, ShareStream stream);
std::string EpochKey(const std::string& group);
