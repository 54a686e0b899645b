// The inside of ShareEngine, shared by its window part (share_engine.cpp) and its network
// part: the link (share_link*.cpp: connecting, the checks, publishing, catching up) and
// the reader (share_reader.cpp: the blocking read of the others' entries), each on a
// thread of its own with a connection of its own. Fields are grouped by who may touch
// them: under the lock (every thread), the window thread only, one network thread only.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "redis/redis_connection.h"
#include "share/link_failure.h"
#include "share/remote_advice.h"
#include "share/share_engine.h"
#include "share/share_entry.h"
#include "share/share_machines.h"
#include "share/share_outbox.h"
#include "share/share_server.h"
#include "share/share_state.h"
#include "util/journal.h"

// One thing the network part read for the window, in stream order.
struct RemoteItem {
    enum class Kind {
        Entry,     // another origin's entry: apply it
        Passed,    // an entry not to apply (our own, or skipped): only the position moves
        Streams,   // the streams start again (epoch and positions below), or only a new epoch
        NewOrigin  // another coordinator used our origin id: this one goes on as origin
    };
    Kind kind = Kind::Entry;
    ShareStream stream = ShareStream::Adds;
    std::string id;          // Entry, Passed: the stream id
    ShareEntry entry;        // Entry; NewOrigin: its origin is the former one
    std::string epoch;       // Streams
    std::string group;       // Streams: the group they are of (empty: the same as before)
    bool fromStart = false;  // Streams: applied ids go back to 0-0
    std::string origin;      // NewOrigin (entry.origin: the former one)
    uint64_t formerSent[ShareStreamCount] = {};  // NewOrigin: the last sequences given out
};

// What the window part keeps to bound another origin's sequence in one stream: how far
// one entry may move it past the last one applied (see ShareEngine's header).
struct OriginBounds {
    uint64_t read = 0;                         // entries of the stream read this run
    std::map<std::string, uint64_t> lastRead;  // origin -> read when its last entry came
    std::map<std::string, uint64_t> jumpedTo;  // origin -> an out-of-bounds sequence skipped
};

// The link's own state; only the link's steps (RunPublishStep) touch it. Its connection
// may be interrupted from any thread (RedisConnection::Interrupt), under the lock.
struct ShareLinkPart {
    RedisConnection connection;
    uint64_t version = 0;  // the settings version the link is for
    ShareSettings settings;
    std::optional<ShareServerFinder> finder;  // where the link connects, for these settings
    ShareNode node;                           // the node it reached last
    bool refused = false;   // the server refused us: tried again at retryAtMs or when asked
    bool unusable = false;  // the settings cannot work: until they change
    std::string refusal;    // what the last refusal said
    std::string epoch;      // the server's epoch as last seen
    bool caughtUp = false;  // read up to the end once since connecting
    bool everConnected = false;
    bool outageSaid = false;
    std::size_t replicas = 0;           // the server's replicas, as ROLE said at the last check
    std::vector<ShareEntry> republish;  // taken entries to publish again, in order
    uint64_t retryAtMs = 0;
    uint32_t retryDelayMs = 0;
    uint64_t nextEpochCheckMs = 0;
};

// The reader's own state; only RunReadStep touches it. Its connection may be interrupted
// from any thread, under the lock.
struct ShareReaderPart {
    RedisConnection connection;
    uint64_t version = 0;  // the settings version it read for
    uint64_t turn = 0;     // the read turn it read for
    ShareSettings settings;
};

class ShareEngineCore {
  public:
    ShareEngineCore(ShareSettings settings, ShareFiles files, ShareIdentity identity,
                    ShareClock clock);

    // At most this many notices stand on the notice line (the newest).
    static constexpr std::size_t MaxNotices = 4;

    // Fixed from the start.
    const ShareFiles files;
    const ShareIdentity identity;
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
    // The state as the window last changed it, for the network part to save (none: saved).
    std::optional<ShareState> stateToSave;
    // Every sequence sent is below these (the state file says so before one goes out).
    uint64_t reserved[ShareStreamCount] = {};
    std::set<std::string> noticesSaid;  // keys of the notices said once
    ShareLinkLimits limits;
    bool retryAsked = false;  // try a refused or waiting link again at once
    // Where reading goes on, and the turn it belongs to: every reset of the positions and
    // every loss of the link starts a new turn (and interrupts the reader), and what a
    // read of an older turn brought is dropped. The reader reads only while readerMayRead
    // (the link is up and caught up); what it met goes to the link in readFailure.
    std::string readIds[ShareStreamCount];
    uint64_t readTurn = 1;
    bool readerMayRead = false;
    std::optional<LinkFailure> readFailure;
    std::string readAt;  // "host:port" of the node the link reached, where the reader reads

    // Window thread only.
    ShareState state;
    Journal journal;
    bool journalUsable = false;
    RemoteAdvice remoteAdvice;
    ShareMachines machines;
    std::string lastAppliedId;  // the newest stream id applied, of either stream
    bool stateDirty = false;
    std::deque<RemoteItem> applying;  // taken from the inbox, not yet applied
    OriginBounds bounds[ShareStreamCount];
    // Reading the adds stream again from its start for the lists that are not kept: up to
    // this id only their entries are applied (empty: not doing so).
    std::string replayUpTo;
    bool subjectsKept = true;
    bool filesKept = true;

    // One network thread only: the link's (with savedState, the last state the network
    // part saved), the reader's.
    ShareLinkPart link;
    ShareState savedState;
    ShareReaderPart reader;

    // Called with lock held.
    void Say(std::string line) { trace.push_back(std::move(line)); }
    // Called with lock held: line goes on the notice line and in the trace, once per key.
    void SayOnce(const std::string& key, std::string line);
    // Called with lock held: ends what both connections are doing (see readTurn).
    void InterruptLinks() {
        link.connection.Interrupt();
        reader.connection.Interrupt();
    }
};

// Sequences are reserved this far ahead of what goes out, so that the state file is
// saved for it once in so many entries, not for each one.
inline constexpr uint64_t SequenceReserve = 1024;

// Window thread: hands the state as it now stands to the network part to save.
void AskToSave(ShareEngineCore& core);
// The state file's text for state with what stands under the lock now (the origin, the
// sequences and their reservations). REQUIRES: the lock held. The file is written after
// it is let go (SaveStateText), so that the window never waits on the disk.
std::string StateTextWith(const ShareEngineCore& core, ShareState state);
// Writes the state file's text; a failure is traced, with unsaved saying what it risks.
void SaveStateText(ShareEngineCore& core, const std::string& text, const char* unsaved);
// The link's thread: saves the state the window last changed, if it did (see ShareState).
void SaveStateAsked(ShareEngineCore& core);
// The link's thread, before batch goes out: each entry as this origin, and the state
// saved with a higher reservation first when one is at or above it.
void PrepareToSend(ShareEngineCore& core, std::vector<ShareEntry>& batch);
// Either network thread, without the lock: entry of our own origin was read from stream.
// One we never sent (a sequence we never gave out, or one that differs from what we
// kept) means another coordinator uses our origin id: this one takes a new one and says so.
void TakeOwnEntry(ShareEngineCore& core, ShareStream stream, const ShareEntry& entry);

// The network part's steps: the link's (share_link.cpp) and the reader's
// (share_reader.cpp). Each returns true when the window has news.
bool RunLinkStep(ShareEngineCore& core, int32_t waitMs);
bool RunReadStep(ShareEngineCore& core, int32_t waitMs);

// The keys of a group's streams and epoch.
std::string StreamKey(const std::string& group, ShareStream stream);
std::string EpochKey(const std::string& group);
