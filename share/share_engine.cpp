/*
 * Carries entries between this coordinator and the others through two queues. Outgoing entries go
 * from the Publish methods into the outbox, and FlushOutbox writes them to the journal before they
 * are released for sending; incoming ones are taken from the inbox by ApplyRemote and applied in
 * slices. Open must come first, as it restores the identity, the sequences and the stream
 * positions that the rest builds on. The core's lock guards what the network steps share with the
 * callers, while the applied state and the remote advice are used without it. StopNetwork comes
 * before Close, which writes the final state.
 */
#include "share/share_engine.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

#include "share/share_apply.h"
#include "share/share_engine_core.h"
#include "util/file_replace.h"
#include "util/key_name.h"
#include "util/path_text.h"

namespace {

std::string Plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

uint64_t SteadyMilliseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

uint64_t WallMilliseconds() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
}

ShareFiles ShareFilesIn(const std::string& homeDir) {
    return ShareFiles{JoinPath(homeDir, "share_outbox.jnl"), JoinPath(homeDir, "share_state.txt")};
}

std::string StreamKey(const std::string& group, ShareStream stream) {
    return "harvex:" + group + (stream == ShareStream::Adds ? ":adds" : ":advise");
}

std::string EpochKey(const std::string& group) {
    return "harvex:" + group + ":epoch";
}

// Compares just the settings that a standing connection depends on. Stream length, advice time to
// live and connect timeout are left out, so a change to one of those does not break the link. A
// new setting that affects the connection or the login has to be added here, or ChangeSettings
// will keep the old link.
bool SameLink(const ShareSettings& a, const ShareSettings& b) {
    return a.host == b.host && a.port == b.port && a.user == b.user && a.password == b.password &&
           a.group == b.group && a.tls == b.tls && a.caFile == b.caFile &&
           a.serverName == b.serverName && a.clientCert == b.clientCert &&
           a.clientCertPassword == b.clientCertPassword && a.sentinels == b.sentinels &&
           a.masterName == b.masterName && a.sentinelUser == b.sentinelUser &&
           a.sentinelPassword == b.sentinelPassword;
}

TlsOptions TlsOptionsOf(const ShareSettings& s) {
    return TlsOptions{s.serverName, s.caFile, s.clientCert, s.clientCertPassword};
}

ShareSettings LinkSettingsOf(const SharePrefs& prefs) {
    ShareSettings s;
    s.host = prefs.host;
    // A port outside 1 to 65535 becomes 0; the bare cast would wrap, turning 65537 into port 1.
    s.port = static_cast<uint16_t>(prefs.port > 0 && prefs.port <= 65535 ? prefs.port : 0);
    s.user = prefs.user;
    s.password = prefs.password;
    s.group = prefs.group;
    s.streamLength = prefs.streamLength;
    s.adviceTtlSeconds = prefs.adviceTtlSeconds;
    s.connectTimeoutMs = prefs.connectTimeoutMs;
    s.tls = prefs.tls;
    s.caFile = prefs.tlsCaFile;
    s.serverName = prefs.tlsServerName;
    s.clientCert = prefs.tlsClientCert;
    s.clientCertPassword = prefs.tlsClientCertPassword;
    s.sentinels = prefs.sentinels;
    s.masterName = prefs.masterName;
    s.sentinelUser = prefs.sentinelUser;
    s.sentinelPassword = prefs.sentinelPassword;
    return s;
}

bool ValidGroupName(const std::string& group) {
    return IsKeyName(group);
}

namespace {

std::string StateLine(const ShareStatus& status) {
    switch (status.state) {
        case ShareLinkState::Connected:
            return "Sharing: connected, " +
                   Plural(status.othersPublishedLately, "other coordinator", "other coordinators") +
                   " heard from lately";
        case ShareLinkState::Connecting: {
            std::string line = "Sharing: waiting for the server (" +
                               Plural(status.outboxWaiting, "entry", "entries") + " in the outbox)";
            if (status.outboxDropped > 0) {
                line += ", " +
                        Plural(static_cast<std::size_t>(status.outboxDropped), "entry", "entries") +
                        " dropped as the outbox was full";
            }
            if (!status.problem.empty()) {
                line += ": " + status.problem;
            }
            return line;
        }
        case ShareLinkState::Refused:
        case ShareLinkState::Unusable:
            return "Sharing: stopped: " + status.problem;
    }
    // Reached only by a state value that the switch does not name.
    return "Sharing";
}

}  // namespace

std::string ShareStatusLine(const ShareStatus& status) {
    std::string line = StateLine(status);
    for (const std::string& notice : status.notices) {
        line += "\r\nSharing: " + notice;
    }
    return line;
}

// In the initialisers settings means the parameter, not the member, so the outbox does not depend
// on the order in which the members are set up. A stream length of 0 or less gives the outbox a
// size of 1.
ShareEngineCore::ShareEngineCore(ShareSettings settings, ShareFiles files, ShareIdentity identity,
                                 ShareClock clock)
    : files(std::move(files)),
      identity(std::move(identity)),
      clock(std::move(clock)),
      settings(settings),
      outbox(static_cast<std::size_t>(settings.streamLength > 0 ? settings.streamLength : 1)) {}

// REQUIRES: the caller holds the lock, as the trace and the notices are shared. A key stays in
// noticesSaid even when its line is pushed out of the status by newer ones, so a dropped notice
// does not come back.
void ShareEngineCore::SayOnce(const std::string& key, std::string line) {
    if (!noticesSaid.insert(key).second) {
        return;
    }
    Say("Sharing: " + line);
    status.notices.push_back(std::move(line));
    if (status.notices.size() > MaxNotices) {
        status.notices.erase(status.notices.begin());
    }
}

ShareEngine::ShareEngine(ShareSettings settings, ShareFiles files, ShareIdentity identity,
                         ShareClock clock, ShareClock wallClock)
    : core(std::make_unique<ShareEngineCore>(std::move(settings), std::move(files),
                                             std::move(identity), std::move(clock))) {
    core->wallClock = std::move(wallClock);
}

ShareEngine::~ShareEngine() = default;

namespace {

// The folder a file is in, with either separator (a home on Windows or elsewhere).
std::string FolderOf(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

// The state file as the last run left it, with an origin id of this place: a new one when
// the file has none, is damaged (its numbers cannot be trusted) or was made elsewhere.
void ReadState(ShareEngineCore& c, std::vector<std::string>& lines) {
    // Damage and a changed place both end in a new origin id. Two coordinators under one id would
    // count their sequences separately, and receivers skip an entry whose sequence is not above
    // the last one seen, so entries of one would be lost. A state without a recorded place is not
    // taken as moved.
    bool damaged = false;
    std::optional<ShareState> loaded = LoadState(c.files.statePath, damaged);
    const std::string place = PlaceTag(c.identity.machineId, FolderOf(c.files.statePath));
    std::string why;
    if (damaged) {
        lines.push_back("Sharing: the state file " + c.files.statePath +
                        " is damaged; what could be read is kept");
        why = "the state file was damaged";
    } else if (loaded && !loaded->place.empty() && loaded->place != place) {
        why = "this home was copied or moved here from another machine or folder";
    }
    c.state = loaded ? std::move(*loaded) : ShareState{};
    if (c.state.origin.empty() || !why.empty()) {
        const std::string old = c.state.origin;
        c.state.origin = MakeOriginId(c.identity.computerName);
        // With no earlier id, as on a first start, there is no change to tell of.
        if (!old.empty()) {
            // Said on the notice line too: the others now see another coordinator.
            const std::string line =
                why + ": it shares as " + c.state.origin + " from now on, no longer as " + old;
            lines.push_back("Sharing: " + line);
            // Marks the notice as said, so that a later SayOnce with this key stays silent.
            c.noticesSaid.insert("origin " + old);
            c.status.notices.push_back(line);
        }
    }
    c.state.place = place;
    // Positions and seen sequences belong to one group's streams and mean nothing in another's.
    if (c.state.group != c.settings.group) {
        c.state.ForgetStreams();
        c.state.group = c.settings.group;
    }
}

// Reads the outbox's journal into the outbox and opens it to go on writing. A clean or
// torn journal goes on where its whole records end. One damaged past a point is moved
// aside (OUTBOX.damaged) and written anew from what came before the damage; when it
// cannot be moved aside it is left as it is, for the user to look at, and the outbox
// lives in memory only. A file that cannot be read at all is left alone too.
void ReadOutbox(ShareEngineCore& c, std::vector<std::string>& lines) {
    JournalReadResult read;
    std::optional<FileError> failed = ReadJournal(
        c.files.outboxPath,
        [&](std::string_view record) {
            c.outbox.Replay(record);
            return true;
        },
        read);
    if (failed) {
        lines.push_back("Sharing: could not read the outbox: " + Describe(*failed));
    } else if (read.end == JournalEnd::TornTail) {
        lines.push_back(
            "Sharing: the outbox's last record was cut short (a kill while it was "
            "written) and is dropped");
    } else if (read.end == JournalEnd::Damaged) {
        lines.push_back("Sharing: the outbox " + c.files.outboxPath + " is damaged past byte " +
                        std::to_string(read.wholeBytes) + "; what came before is kept");
    }
    // Sequences must not go back, or the others would skip the new entries as already seen. The
    // higher of the saved next number and the reserved one is used: with 40 saved and 1000
    // reserved, the outbox is raised to 1000. The numbers between may have been used after the
    // last save.
    for (std::size_t s = 0; s < ShareStreamCount; ++s) {
        const ShareStreamState& st = c.state.streams[s];
        c.outbox.RaiseNextSequence(static_cast<ShareStream>(s),
                                   std::max(st.nextSequence, st.reserved));
        c.reserved[s] = st.reserved;
    }
    c.outbox.MarkWritten(c.outbox.Issued());  // read from the journal, or raised past all
    (void)c.outbox.TakeNewRecords();
    if (failed) {
        c.journalUsable = false;
    } else if (read.end != JournalEnd::Damaged) {
        // Writing goes on at wholeBytes, so a torn tail does not end up in front of new records.
        failed = c.journal.Continue(c.files.outboxPath, read.wholeBytes);
        c.journalUsable = !failed;
    } else if (!MoveOverFile(c.files.outboxPath, c.files.outboxPath + ".damaged")) {
        lines.push_back("Sharing: the damaged outbox could not be moved aside to " +
                        c.files.outboxPath + ".damaged, so it is left as it is");
        c.journalUsable = false;
    } else {
        failed = c.journal.Create(c.files.outboxPath);
        if (!failed) {
            // The new journal is empty, so what the outbox still holds is written into it at once;
            // otherwise those entries would exist in memory only. The strings are kept in a local
            // because StartAnew gets views into them.
            const std::vector<std::string> records = c.outbox.StateRecords();
            failed =
                c.journal.StartAnew(std::vector<std::string_view>(records.begin(), records.end()));
        }
        c.journalUsable = !failed;
    }
    if (!c.journalUsable) {
        lines.push_back("Sharing: the outbox cannot be written" +
                        (failed ? ": " + Describe(*failed) : std::string()) +
                        "; what waits is kept in memory only");
    }
}

}  // namespace

// REQUIRES: called before the network steps run. The state is read before the outbox, since the
// outbox's sequences are raised from it, and the state then takes back the resulting next
// sequences before it is saved. Failures become lines for the caller and do not stop the opening.
std::vector<std::string> ShareEngine::Open(KeptLists kept) {
    ShareEngineCore& c = *core;
    std::vector<std::string> lines;
    std::unique_lock hold(c.lock);
    ReadState(c, lines);
    ReadOutbox(c, lines);
    for (std::size_t s = 0; s < ShareStreamCount; ++s) {
        c.state.streams[s].nextSequence = c.outbox.NextSequence(static_cast<ShareStream>(s));
    }
    // Saved here, once, before the network part starts: from then on it saves it.
    if (std::optional<FileError> failed = SaveState(c.files.statePath, c.state)) {
        lines.push_back("Sharing: could not save its state: " + Describe(*failed));
    }
    c.savedState = c.state;
    c.origin = c.state.origin;
    for (std::size_t s = 0; s < ShareStreamCount; ++s) {
        c.startIds[s] = c.state.streams[s].appliedId;
    }
    c.subjectsKept = kept.subjects;
    c.filesKept = kept.files;
    const std::string& applied =
        c.state.streams[static_cast<std::size_t>(ShareStream::Adds)].appliedId;
    // Say the adds were applied up to 500-0 and only the file list was kept. The adds stream is
    // then read from 0-0, and up to 500-0 its entries go to the subject list alone; after that
    // both lists get them again. The advise stream goes on from its own position. At 0-0 there is
    // nothing to read again.
    if ((!kept.subjects || !kept.files) && applied != "0-0") {
        // A list not kept forgot what the others shared: read it again, as a first start.
        c.replayUpTo = applied;
        c.startIds[static_cast<std::size_t>(ShareStream::Adds)] = "0-0";
    }
    c.startEpoch = c.state.epoch;
    c.status.outboxWaiting = c.outbox.WaitingCount();
    c.opened = true;
    return lines;
}

// Returns the copy guarded by the lock; state.origin is changed during ApplyRemote without it.
std::string ShareEngine::Origin() const {
    std::lock_guard hold(core->lock);
    return core->origin;
}

namespace {

// Writes the new outbox records (the flush to the disk follows on the journal's thread);
// then, when the journal holds far more than the outbox needs, writes it anew from the
// outbox's state (a failure there leaves the old journal, which holds everything too).
// The entries written may be sent from then on.
std::optional<FileError> FlushOutboxOf(ShareEngineCore& c) {
    std::vector<std::string> records;
    OutboxMark mark;
    {
        std::lock_guard hold(c.lock);
        if (!c.opened) {
            return std::nullopt;
        }
        // Records and mark are taken under one lock, so the mark covers exactly the entries whose
        // records are in hand. An entry published during the write lies past the mark and waits
        // for the next flush.
        records = c.outbox.TakeNewRecords();
        mark = c.outbox.Issued();
        // Without a journal nothing would ever mark the entries written, and they would never be
        // released for sending.
        if (!c.journalUsable) {
            c.outbox.MarkWritten(mark);  // memory only (said once, at Open)
        }
    }
    if (!c.journalUsable) {
        c.wake.notify_all();
        return std::nullopt;
    }
    // Records still waiting in the journal call for a flush even when the outbox has no new ones.
    if (records.empty() && c.journal.WaitingRecords() == 0) {
        return std::nullopt;
    }
    for (const std::string& r : records) {
        c.journal.Append(r);
    }
    // On failure the mark is not moved, so entries that did not reach the journal are not
    // released.
    if (std::optional<FileError> failed = c.journal.FlushSoon()) {
        return failed;
    }
    bool compact = false;
    {
        std::lock_guard hold(c.lock);
        c.outbox.MarkWritten(mark);
        compact = c.outbox.WantsCompaction();
        // The outbox's state is copied under the lock, and the slow rewrite happens after it is
        // released.
        if (compact) {
            records = c.outbox.StateRecords();
        }
    }
    c.wake.notify_all();  // what was written may go out now
    if (!compact) {
        return std::nullopt;
    }
    return c.journal.StartAnew(std::vector<std::string_view>(records.begin(), records.end()));
}

// Before Open there is no origin or sequence to send under, so the entry is dropped without a
// word. Otherwise it is only queued in memory here: it reaches the journal, and may be sent, with
// the next FlushOutbox.
void Publish(ShareEngineCore& c, ShareEntry entry) {
    {
        std::lock_guard hold(c.lock);
        if (!c.opened) {
            return;
        }
        entry.origin = c.origin;
        c.outbox.Append(entry);
        c.status.outboxWaiting = c.outbox.WaitingCount();
    }
    c.wake.notify_all();
}

std::string Cut(std::string_view text) {
    // Shorter texts pass whole, as substr stops at the end of the view.
    return std::string(text.substr(0, MaxEntryText));
}

}  // namespace

void ShareEngine::PublishStored(ShareEntryKind kind, ListKind list, std::string_view text,
                                std::string_view poster, int32_t lines) {
    ShareEntry e;
    e.kind = kind;
    e.list = list;
    e.text = Cut(text);
    e.poster = Cut(poster);
    // Every count below -1 is sent as -1; 0 and above go as they are.
    e.lines = lines < -1 ? -1 : lines;
    Publish(*core, std::move(e));
}

void ShareEngine::PublishAdvise(ListKind list, uint32_t processId, std::string_view name,
                                std::string_view subject, std::string_view from,
                                uint32_t adviseKey) {
    ShareEntry e;
    e.kind = ShareEntryKind::Advise;
    e.list = list;
    e.processId = processId;
    // The name travels in text and the sender in poster, the fields from which RemoteAdvice::Hold
    // builds its match key. Both sides must agree on this, or the advice would be held and never
    // match.
    e.text = Cut(name);
    e.subject = Cut(subject);
    e.poster = Cut(from);
    e.adviseKey = adviseKey;
    Publish(*core, std::move(e));
}

// Origin, process and list are all that the receivers need to find the claim, and Publish adds the
// origin.
void ShareEngine::PublishAdviceEnd(ListKind list, uint32_t processId) {
    ShareEntry e;
    e.kind = ShareEntryKind::AdviceEnd;
    e.list = list;
    e.processId = processId;
    Publish(*core, std::move(e));
}

std::optional<FileError> ShareEngine::FlushOutbox() {
    return FlushOutboxOf(*core);
}

// The lock is held only to fetch the items and to post the counts, so the network part can go on
// reading while the lists are changed. When result.more is set, items are left over and the caller
// has to call again.
ShareApplyResult ShareEngine::ApplyRemote(ShareListTarget& target, bool notes) {
    ShareEngineCore& c = *core;
    uint64_t ttlMs = 0;
    {
        std::lock_guard hold(c.lock);
        // Items left from the last slice are older than the inbox and stay in front, since stream
        // positions and sequences rely on the order. With none left, a swap avoids moving each
        // item.
        if (c.applying.empty()) {
            c.applying.swap(c.inbox);
        } else {
            std::move(c.inbox.begin(), c.inbox.end(), std::back_inserter(c.applying));
            c.inbox.clear();
        }
        // Widened to 64 bits before multiplying, so large values do not overflow. A negative time
        // counts as 0, which makes a claim end the moment it is held.
        ttlMs = static_cast<uint64_t>(std::max<int32_t>(c.settings.adviceTtlSeconds, 0)) * 1000;
    }
    const uint64_t now = c.clock();
    ShareApplyResult result;
    // The clock is read once in so many entries: a slice ends within that many of its time.
    constexpr std::size_t ClockEvery = 64;
    for (std::size_t n = 0; !c.applying.empty(); ++n) {
        // The clock is first read again after 64 items, so each call makes progress even when
        // applying is slow.
        if (n > 0 && n % ClockEvery == 0 && c.clock() - now >= ApplySliceMs) {
            result.more = true;
            break;
        }
        ApplyItem(c, c.applying.front(), target, now, ttlMs, notes, result);
        // Removed only after ApplyItem, which works on a reference to it.
        c.applying.pop_front();
    }
    if (result.applied > 0) {
        target.AppliedBatch();
    }
    c.remoteAdvice.Expire(now);
    const uint64_t wallNow = c.wallClock();
    // The subtraction is guarded because an unsigned result below zero would wrap to a time far in
    // the future.
    const std::size_t lately = c.machines.PublishedSince(
        wallNow > ShareEngine::OthersLatelyMs ? wallNow - ShareEngine::OthersLatelyMs : 0);
    {
        std::lock_guard hold(c.lock);
        c.status.applied += result.applied;
        c.status.othersPublishedLately = lately;
    }
    // ApplyItem sets this for skipped entries too, since the stream position moves on with them.
    if (c.stateDirty) {
        AskToSave(c);
    }
    return result;
}
bool ShareEngine::AdvisedRemotely(ListKind list, std::string_view name, std::string_view subject,
                                  std::string_view from, uint32_t adviseKey) const {
    // Reads the clock afresh, so a claim that ran out since the last ApplyRemote no longer counts.
    // No lock is taken: call it on the thread that applies.
    return core->remoteAdvice.Matches(list, name, subject, from, adviseKey, core->clock());
}

// Also for the applying thread, as all but the outbox is read without the lock. HeldOf goes
// through every claim for each machine listed, which is too slow for frequent calls.
MachinesView ShareEngine::Machines() const {
    const ShareEngineCore& c = *core;
    MachinesView view;
    view.others = c.machines.Lines();
    for (MachineLine& line : view.others) {
        line.adviceHeld = c.remoteAdvice.HeldOf(line.origin);
    }
    view.own.origin = c.state.origin;
    view.own.lastAppliedId = c.lastAppliedId;
    view.own.lastAppliedMs = StreamIdMilliseconds(c.lastAppliedId);
    std::lock_guard hold(core->lock);
    view.own.outboxWaiting = c.outbox.WaitingCount();
    return view;
}

std::size_t ShareEngine::RemoteAdviceHeld() const {
    return core->remoteAdvice.Held();
}

ShareStatus ShareEngine::Status() const {
    std::lock_guard hold(core->lock);
    ShareStatus status = core->status;
    // The outbox is asked directly, because the count kept in status is refreshed only at certain
    // points.
    status.outboxWaiting = core->outbox.WaitingCount();
    status.outboxDropped = core->outbox.Dropped();
    return status;
}

std::vector<std::string> ShareEngine::TakeTraceLines() {
    std::lock_guard hold(core->lock);
    std::vector<std::string> lines;
    // The swap empties the trace, so each line is handed out once.
    lines.swap(core->trace);
    return lines;
}

void ShareEngine::ChangeSettings(const ShareSettings& settings) {
    {
        std::lock_guard hold(core->lock);
        // Compared before the new settings are stored. A different link gets a new version number
        // and has its running calls interrupted.
        if (!SameLink(settings, core->settings)) {
            ++core->settingsVersion;
            core->InterruptLinks();
        }
        core->settings = settings;
        // Set even when the link is the same, so that saving the settings also asks a stopped link
        // to try again.
        core->retryAsked = true;
    }
    core->wake.notify_all();
}

void ShareEngine::RetryNow() {
    {
        std::lock_guard hold(core->lock);
        // The flag is set under the lock before the wake-up, so a step about to wait cannot miss
        // it.
        core->retryAsked = true;
    }
    core->wake.notify_all();
}

void ShareEngine::SetLinkLimits(const ShareLinkLimits& limits) {
    std::lock_guard hold(core->lock);
    core->limits = limits;
}

// REQUIRES: StopNetwork was called and the steps have ended. A failed flush does not end the
// closing: the state is still saved and the journal closed.
std::optional<FileError> ShareEngine::Close() {
    ShareEngineCore& c = *core;
    std::optional<FileError> failed = FlushOutboxOf(c);
    std::string text;
    {
        // The network part has stopped: the last word on the state is said here.
        std::lock_guard hold(c.lock);
        if (!c.opened) {
            return failed;
        }
        // A save still pending holds an older state than the text made here.
        c.stateToSave.reset();
        text = StateTextWith(c, c.state);
    }
    SaveStateText(c, text, "");
    std::optional<FileError> closed;
    if (core->journalUsable) {
        closed = core->journal.Close();
    }
    // When both fail, the flush's error is returned, as the earlier one.
    return failed ? failed : closed;
}

bool ShareEngine::RunPublishStep(int32_t waitMs) {
    return RunLinkStep(*core, waitMs);
}

bool ShareEngine::RunReadStep(int32_t waitMs) {
    // The :: is needed: the plain name would find this method and not the free function.
    return ::RunReadStep(*core, waitMs);
}

bool ShareEngine::RunNetworkStep(int32_t waitMs) {
    // For a caller with one thread: the link step gets no waiting time, so only the read step
    // waits. Its result is stored first because the read step must run either way; with linkNews
    // on the left of the || it would be skipped whenever there was news.
    const bool linkNews = RunLinkStep(*core, 0);
    return ::RunReadStep(*core, waitMs) || linkNews;
}

void ShareEngine::StopNetwork() {
    {
        std::lock_guard hold(core->lock);
        // Set before the interrupt, so that a step thrown out of its call finds it and does not
        // start over. The interrupt reaches steps busy on a link, the wake-up those that wait.
        core->stopping = true;
        core->InterruptLinks();
    }
    core->wake.notify_all();
}
