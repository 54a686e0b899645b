// ShareEngine: shares the duplicate lists and the advice of coordinators on several
// machines through the streams of one Redis server, local first: a Test never waits on
// it. Every local Add, renewal and Advise goes to the outbox (a journal in the home) and
// from there to the streams of the group (harvex:GROUP:adds and harvex:GROUP:advise);
// the entries of the other coordinators come back in stream order and are applied to the
// lists on the window's thread.
//
// Two halves, two threads:
// - the network part runs on two worker threads, each with a connection of its own. The
//   link (RunPublishStep) connects (with the settings' time-out), logs in, checks the
//   server's epoch, catches up from the last applied stream ids and publishes what waits
//   in the outbox (an entry leaves it only once the server took it and, on a server with
//   replicas, once WAIT says a replica holds it). The reader (RunReadStep) waits in a
//   blocking XREAD for what the others publish, so that an entry reaches it as soon as
//   the server has it, and decodes it into batches that wait for the window. Neither
//   holds the other back; they do all the engine's I/O with the server.
// - the window part (Publish*, FlushOutbox, ApplyRemote, AdvisedRemotely, Status,
//   TakeTraceLines, ChangeSettings, Close) runs on the window's thread only; ApplyRemote
//   is the only place that touches the lists.
// The two meet in a few queues under one lock; neither ever waits on the other's I/O.
//
// Nothing is applied twice: each entry carries its origin and a sequence number that only
// grows; an entry leaves the outbox once the server's reply says it took it, one whose
// reply was lost with the link is sent again, and every coordinator skips an entry whose
// origin and sequence it has applied already. A server that lost the streams (its epoch
// key is gone or changed) is caught up again from the beginning and gets again what this
// coordinator published lately (as much as a stream holds).
//
// Nothing is sent that the outbox has not written, and no sequence goes out twice: the
// state file holds a ceiling below every sequence sent (raised, and saved, before one at
// or above it goes out), so a restart that lost its outbox goes on above it. An entry of
// our own origin that we never sent (a sequence we never gave out, or a text other than
// the one we kept under it) is another coordinator's that uses our origin id (a copied
// home): this one takes a new id and says so. The origin id is also made anew when the
// home is found on another machine or in another folder than it was made for.
//
// No entry can silence another origin: a sequence may move an origin's counter at most
// about two streams' lengths past its last one (more the more entries came between); an
// entry past that is skipped, counted and said once with its origin, unless the entry
// right after it follows on from it (an outbox that dropped many while the server was
// away), which takes the jump.
//
// Failures are sorted in one place (share/link_failure.h): a refusal of the login or of
// the ACL stops sharing until the settings change, the user asks (RetryNow) or
// ShareLinkLimits::refusedRetryMs passed; anything else is tried again after a back-off.
//
// What the server's user must be allowed (the ACL line): on the keys harvex:GROUP:*, the
// commands XADD, XREAD, XRANGE, XINFO STREAM, GET, SET, PING, ROLE and WAIT, for example
//   user NAME on >PASSWORD resetkeys ~harvex:GROUP:* resetchannels -@all
//        +xadd +xread +xrange +xinfo|stream +get +set +ping +role +wait
// Without +xinfo|stream the check for streams that lost entries is off; without +role
// the server's replicas are not known and the reply to XADD settles an entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/records.h"
#include "share/share_entry.h"
#include "share/share_link_settings.h"
#include "share/share_list_target.h"
#include "share/share_machines.h"
#include "util/file_error.h"

// Milliseconds of a clock that only goes forward (the default is std::chrono's steady
// clock); tests give their own.
using ShareClock = std::function<uint64_t()>;
uint64_t SteadyMilliseconds();

// How the link waits after a failure: from firstRetryMs, doubling, at most maxRetryMs;
// a refusal is tried again after refusedRetryMs. Tests give shorter ones.
struct ShareLinkLimits {
    uint32_t firstRetryMs = 1000;
    uint32_t maxRetryMs = 30000;
    uint32_t refusedRetryMs = 5 * 60 * 1000;
    uint32_t replicaWaitMs = 1000;  // how long WAIT waits for a replica to hold a batch
};

// The engine's two files in the home.
struct ShareFiles {
    std::string outboxPath;  // the outbox journal
    std::string statePath;   // origin id, epoch, last applied stream ids
};
// share_outbox.jnl and share_state.txt in homeDir.
ShareFiles ShareFilesIn(const std::string& homeDir);

enum class ShareLinkState {
    Connecting,  // no link yet, or the link went: trying again (problem says why)
    Connected,   // logged in and caught up; publishing and reading
    Refused,     // wrong user or password, or a command refused (-NOPERM): stopped until
                 // ChangeSettings or RetryNow, or the refusal's wait ran out
    Unusable     // the settings cannot work (no host, a bad group name): stopped until
                 // ChangeSettings gives others
};

struct ShareStatus {
    ShareLinkState state = ShareLinkState::Connecting;
    std::string problem;  // why not connected; never holds the password
    // Other origins whose newest entry the server took in the last OthersLatelyMs (by
    // the stream ids' time against this machine's clock): what the notice line counts.
    std::size_t othersPublishedLately = 0;
    std::size_t outboxWaiting = 0;  // entries the server has not taken yet
    uint64_t published = 0;         // entries the server took, this run
    uint64_t applied = 0;           // others' entries applied, this run
    uint64_t skipped = 0;           // entries too large, malformed or of another group
    // Entries dropped from a full outbox, this run: at most streamLength entries wait
    // per stream (the server would trim older ones away at once).
    uint64_t outboxDropped = 0;
    // Entries of other origins skipped because their sequence jumped too far, this run.
    uint64_t outOfBounds = 0;
    // What the user should know, each said once this run (another coordinator with our
    // origin id, an origin whose sequence jumped too far), the newest last.
    std::vector<std::string> notices;
};

// The line the main window shows for the status: "Sharing: connected, ...", "Sharing:
// waiting for the server (N entries in the outbox): ...", "Sharing: stopped: ...", then
// each of the notices on a line of its own ("\r\nSharing: ...").
std::string ShareStatusLine(const ShareStatus& status);

// One entry that ApplyRemote applied, as the trace tells it.
struct AppliedEntryNote {
    ShareEntryKind kind = ShareEntryKind::Add;
    ListKind list = ListKind::Subject;
    std::string text;          // add, renew, forget: the text; advise: the name
    std::string computerName;  // of the origin
};

// What one ApplyRemote did.
struct ShareApplyResult {
    // At most this many notes are kept a call; the rest are only counted.
    static constexpr std::size_t MaxNotes = 100;

    std::size_t applied = 0;  // entries given to the target or to the remote advice
    std::size_t skipped = 0;  // entries seen before (same origin and sequence) or unusable
    std::size_t appliedOf[ShareEntryKinds] = {};  // applied, by ShareEntryKind
    std::vector<AppliedEntryNote> notes;  // with notes asked for: the first MaxNotes applied
    bool more = false;                    // entries wait still: call again after the next pass
};

// Where this coordinator runs, for its origin id: the computer's name (the first part of
// a new id) and the machine's own id (util/machine_id.h; empty when there is none).
struct ShareIdentity {
    // A name alone (a machine with no id of its own, a test) converts.
    ShareIdentity(std::string computerName, std::string machineId = {})
        : computerName(std::move(computerName)), machineId(std::move(machineId)) {}
    ShareIdentity(const char* computerName) : computerName(computerName) {}

    std::string computerName;
    std::string machineId;
};

// Which lists keep their entries across a restart (their save setting). A list that is
// not kept gets again at each start what the group's adds stream still holds for it.
struct KeptLists {
    bool subjects = true;
    bool files = true;
};

// The wall clock in milliseconds since 1970, which stream ids' times are compared with.
uint64_t WallMilliseconds();

class ShareEngineCore;

class ShareEngine {
  public:
    // An origin is heard from "lately" when the server took its newest entry this recently
    // (by the entry's stream id), however late this coordinator read it.
    static constexpr uint64_t OthersLatelyMs = 5 * 60 * 1000;

    // Longest time one ApplyRemote applies entries for (by the clock): the rest waits.
    static constexpr uint64_t ApplySliceMs = 3;

    // identity names a new origin id (its computer's name, a random part follows) and the
    // place it is made for (the machine's id and the folder of files.statePath): the state
    // file's origin is used only while both are the same.
    ShareEngine(ShareSettings settings, ShareFiles files, ShareIdentity identity,
                ShareClock clock = SteadyMilliseconds, ShareClock wallClock = WallMilliseconds);
    ~ShareEngine();
    ShareEngine(const ShareEngine&) = delete;
    ShareEngine& operator=(const ShareEngine&) = delete;

    // Window thread, once before anything else: reads the state (making and saving the
    // origin id the first time, or when the home moved) and the outbox. Returns the lines
    // to trace about what it found (a torn outbox record dropped, a state file that could
    // not be read or made, a new origin id and why).
    std::vector<std::string> Open(KeptLists kept = {});

    // The origin id of this coordinator (after Open; it changes when another coordinator
    // is found using it).
    std::string Origin() const;

    // --- window thread -------------------------------------------------------------
    // A local Add of text (the subject, or the file name for the file list), a local Test
    // that renewed the stamp of a held entry, or a Forget (kind Add, Renew or Forget).
    void PublishStored(ShareEntryKind kind, ListKind list, std::string_view text,
                       std::string_view poster, int32_t lines);
    void PublishAdd(ListKind list, std::string_view text, std::string_view poster, int32_t lines) {
        PublishStored(ShareEntryKind::Add, list, text, poster, lines);
    }
    void PublishRenew(ListKind list, std::string_view text, std::string_view poster,
                      int32_t lines) {
        PublishStored(ShareEntryKind::Renew, list, text, poster, lines);
    }
    // A local process's Advise, which replaces that process's earlier advice in list.
    void PublishAdvise(ListKind list, uint32_t processId, std::string_view name,
                       std::string_view subject, std::string_view from, uint32_t adviseKey);
    // A local process's advice in list ended (it is gone, or its advice was dropped).
    void PublishAdviceEnd(ListKind list, uint32_t processId);
    // The viewer deleted this entry and asks every other machine to forget it too.
    void PublishForget(ListKind list, std::string_view text, std::string_view poster,
                       int32_t lines) {
        PublishStored(ShareEntryKind::Forget, list, text, poster, lines);
    }
    // Writes what the Publish calls appended since the last write (the flush to the disk
    // is the journal's own thread's): once a pass, at its end. An entry is sent only once
    // it is written, so what a kill loses never reached the server either. An error
    // names the outbox file and why; the entries stay in memory, unsent, and are written
    // at the next flush (an outbox that cannot be written at all sends from memory).
    std::optional<FileError> FlushOutbox();

    // Applies what the network part read, for at most ApplySliceMs: the others' Adds
    // and renewals to target, their advice to the remote advice; then ends the remote
    // advice whose time ran out, and hands the state to the network part to save.
    // With notes, the result describes the entries applied (for the trace).
    ShareApplyResult ApplyRemote(ShareListTarget& target, bool notes = false);
    // The other coordinators heard from and this one's own line (window thread).
    MachinesView Machines() const;
    // Whether another machine's process holds advice matching these in list, as a local
    // process's advice is matched (name, subject, poster and advise key).
    bool AdvisedRemotely(ListKind list, std::string_view name, std::string_view subject,
                         std::string_view from, uint32_t adviseKey) const;
    // How many advice entries of other machines are held now.
    std::size_t RemoteAdviceHeld() const;

    ShareStatus Status() const;
    // Lines for the trace since the last call: the link went (why) or came back, a
    // refusal (said once), entries skipped. Never the password. (Entries dropped from a
    // full outbox are counted in the status, which the notice line shows.)
    std::vector<std::string> TakeTraceLines();

    // New settings: the network part connects again at once when the link changed
    // (SameLink); any call also tries a refused or waiting link again at once.
    void ChangeSettings(const ShareSettings& settings);
    // Any thread: tries a refused or waiting link again at once.
    void RetryNow();
    // Before the network part runs: other waits after failures (tests).
    void SetLinkLimits(const ShareLinkLimits& limits);

    // Saves the state and flushes the outbox; call once the worker has stopped.
    std::optional<FileError> Close();

    // --- worker threads ------------------------------------------------------------
    // One step of the link, on its own thread: (re)connects when needed (after the
    // back-off), checks the epoch now and then, catches up and publishes what waits; when
    // there is nothing to do it waits up to waitMs for new entries or settings. A step
    // runs the connect or one round of commands, each bounded by its time-out.
    bool RunPublishStep(int32_t waitMs);
    // One step of the reader, on its own thread: while the link is up and caught up, one
    // XREAD that blocks up to waitMs for new entries (its own connection); otherwise it
    // waits up to waitMs for the link.
    bool RunReadStep(int32_t waitMs);
    // Both on one thread (a link step that does not wait, then a reader step), for
    // callers without two threads. Each returns true when the window should call
    // ApplyRemote or read the status (new entries, or the status or trace changed). A
    // worker calls them in a loop until StopNetwork.
    bool RunNetworkStep(int32_t waitMs);
    // Any thread: later steps do nothing, and the steps under way end within
    // TcpSocket::InterruptSliceMs, whatever the server does (their sockets are
    // interrupted); for stopping the workers, which then join.
    void StopNetwork();

  private:
    std::unique_ptr<ShareEngineCore> core;
};
