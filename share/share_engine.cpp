#include "share/share_engine.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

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

bool SameLink(const ShareSettings& a, const ShareSettings& b) {
    return a.host == b.host && a.port == b.port && a.user == b.user && a.password == b.password &&
           a.group == b.group && a.tls == b.tls && a.caFile == b.caFile &&
           a.serverName == b.serverName && a.clientCert == b.clientCert &&
           a.clientCertPassword == b.clientCertPassword && a.sentinels == b.sentinels &&
           a.masterName == b.masterName && a.sentinelUser == b.sentinelUser &&
           a.sentinelPassword == b.sentinelPassword;
}

ShareSettings LinkSettingsOf(const SharePrefs& prefs) {
    ShareSettings s;
    s.host = prefs.host;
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

ShareEngineCore::ShareEngineCore(ShareSettings settings, ShareFiles files, ShareIdentity identity,
                                 ShareClock clock)
    : files(std::move(files)),
      identity(std::move(identity)),
      clock(std::move(clock)),
      settings(settings),
      outbox(static_cast<std::size_t>(settings.streamLength > 0 ? settings.streamLength : 1)) {}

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
        if (!old.empty()) {
            lines.push_back("Sharing: " + why + ": it shares as " + c.state.origin +
                            " from now on, no longer as " + old);
        }
    }
    c.state.place = place;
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
        failed = c.journal.Continue(c.files.outboxPath, read.wholeBytes);
        c.journalUsable = !failed;
    } else if (!MoveOverFile(c.files.outboxPath, c.files.outboxPath + ".damaged")) {
        lines.push_back("Sharing: the damaged outbox could not be moved aside to " +
                        c.files.outboxPath + ".damaged, so it is left as it is");
        c.journalUsable = false;
    } else {
        failed = c.journal.Create(c.files.outboxPath);
        if (!failed) {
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
        records = c.outbox.TakeNewRecords();
        mark = c.outbox.Issued();
        if (!c.journalUsable) {
            c.outbox.MarkWritten(mark);  // memory only (said once, at Open)
            return std::nullopt;
        }
    }
    if (records.empty() && c.journal.WaitingRecords() == 0) {
        return std::nullopt;
    }
    for (const std::string& r : records) {
        c.journal.Append(r);
    }
    if (std::optional<FileError> failed = c.journal.FlushSoon()) {
        return failed;
    }
    {
        std::lock_guard hold(c.lock);
        c.outbox.MarkWritten(mark);
        if (!c.outbox.WantsCompaction()) {
            return std::nullopt;
        }
        records = c.outbox.StateRecords();
    }
    return c.journal.StartAnew(std::vector<std::string_view>(records.begin(), records.end()));
}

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
    e.text = Cut(name);
    e.subject = Cut(subject);
    e.poster = Cut(from);
    e.adviseKey = adviseKey;
    Publish(*core, std::move(e));
}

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

namespace {

// How far one entry may move another origin's sequence past the last one applied: the
// entries it can have sent since (at most what came between in the stream, and what an
// outbox drops or a restart reserves), with room for two streams' lengths of trimming.
uint64_t SequenceBound(const ShareEngineCore& c, const OriginBounds& b, const std::string& origin) {
    auto last = b.lastRead.find(origin);
    const uint64_t between = b.read - (last != b.lastRead.end() ? last->second : 0);
    const uint64_t length = static_cast<uint64_t>(std::max<int32_t>(c.settings.streamLength, 1));
    return 2 * length + 2 * SequenceReserve + between;
}

// Whether entry's sequence may be applied after the last one seen of its origin (none
// when the origin is new); one out of bounds is remembered, and taken only once the
// origin's next entry follows right on from it.
bool WithinBounds(ShareEngineCore& c, OriginBounds& b, const ShareEntry& e, uint64_t seen) {
    if (e.sequence - seen <= SequenceBound(c, b, e.origin)) {
        b.jumpedTo.erase(e.origin);
        return true;
    }
    auto jumped = b.jumpedTo.find(e.origin);
    if (jumped != b.jumpedTo.end() && e.sequence == jumped->second + 1) {
        b.jumpedTo.erase(jumped);
        return true;
    }
    if (b.jumpedTo.size() >= MaxSeenOrigins) {
        b.jumpedTo.erase(b.jumpedTo.begin());
    }
    b.jumpedTo[e.origin] = e.sequence;
    std::lock_guard hold(c.lock);
    ++c.status.outOfBounds;
    c.SayOnce("jump " + e.origin, "skipped entries of " + e.origin +
                                      " whose sequence jumps too far ahead (from " +
                                      std::to_string(seen) + " to " + std::to_string(e.sequence) +
                                      "; forged, or from a coordinator long away)");
    return false;
}

void RememberSeen(ShareStreamState& stream, const ShareEntry& e) {
    auto seen = stream.seen.find(e.origin);
    if (seen != stream.seen.end()) {
        seen->second = e.sequence;
        return;
    }
    if (stream.seen.size() >= MaxSeenOrigins) {
        stream.seen.erase(
            std::min_element(stream.seen.begin(), stream.seen.end(),
                             [](const auto& a, const auto& b) { return a.second < b.second; }));
    }
    stream.seen[e.origin] = e.sequence;
}

void Deliver(ShareEngineCore& c, const ShareEntry& e, ShareListTarget& target, uint64_t now,
             uint64_t ttlMs) {
    switch (e.kind) {
        case ShareEntryKind::Add:
            target.AddShared(e.list, e.text, e.poster, e.lines);
            break;
        case ShareEntryKind::Renew:
            target.RenewShared(e.list, e.text, e.poster, e.lines);
            break;
        case ShareEntryKind::Advise:
            c.remoteAdvice.Hold(e, now, ttlMs);
            break;
        case ShareEntryKind::AdviceEnd:
            c.remoteAdvice.End(e.origin, e.processId, e.list);
            break;
        case ShareEntryKind::Forget:
            target.ForgetShared(e.list, e.text, e.poster, e.lines);
            break;
    }
}

// Counts entry as applied at id, and notes it for the trace when notes are asked for.
void CountApplied(ShareEngineCore& c, const ShareEntry& e, const std::string& id, bool notes,
                  ShareApplyResult& result) {
    ++result.applied;
    ++result.appliedOf[static_cast<std::size_t>(e.kind)];
    c.machines.Applied(e.origin);
    c.lastAppliedId = id;
    if (notes && result.notes.size() < ShareApplyResult::MaxNotes) {
        result.notes.push_back(
            AppliedEntryNote{e.kind, e.list, e.text, ComputerNameOfOrigin(e.origin)});
    }
}

// The streams start again: from their start (a server that lost them, another group),
// or only under a new epoch.
void ApplyStreams(ShareEngineCore& c, const RemoteItem& item) {
    if (!item.group.empty() && item.group != c.state.group) {
        c.state.ForgetStreams();
        c.state.group = item.group;
        for (OriginBounds& b : c.bounds) {
            b = OriginBounds{};
        }
    }
    c.state.epoch = item.epoch;
    if (item.fromStart) {
        for (ShareStreamState& s : c.state.streams) {
            s.appliedId = "0-0";
        }
        c.replayUpTo.clear();
    }
}

// One entry read from a stream at item.id: applied unless seen before, out of bounds,
// or (while the adds stream is read again for the lists not kept) of a kept list.
void ApplyEntry(ShareEngineCore& c, const RemoteItem& item, ShareListTarget& target, uint64_t now,
                uint64_t ttlMs, bool notes, ShareApplyResult& result) {
    ShareStreamState& stream = c.state.streams[static_cast<std::size_t>(item.stream)];
    OriginBounds& b = c.bounds[static_cast<std::size_t>(item.stream)];
    const ShareEntry& e = item.entry;
    ++b.read;
    c.machines.Heard(e.origin, item.id);
    const bool replayed = item.stream == ShareStream::Adds && !c.replayUpTo.empty() &&
                          CompareStreamIds(item.id, c.replayUpTo) <= 0;
    if (replayed) {
        // Read again: applied already once; given again to the lists that forgot it.
        if (e.list == ListKind::File ? c.filesKept : c.subjectsKept) {
            return;
        }
        Deliver(c, e, target, now, ttlMs);
        CountApplied(c, e, item.id, notes, result);
        return;
    }
    auto seen = stream.seen.find(e.origin);
    if (seen != stream.seen.end() &&
        (e.sequence <= seen->second || !WithinBounds(c, b, e, seen->second))) {
        ++result.skipped;
        return;
    }
    b.lastRead[e.origin] = b.read;
    if (b.lastRead.size() > MaxSeenOrigins) {
        b.lastRead.erase(
            std::min_element(b.lastRead.begin(), b.lastRead.end(),
                             [](const auto& x, const auto& y) { return x.second < y.second; }));
    }
    RememberSeen(stream, e);
    Deliver(c, e, target, now, ttlMs);
    CountApplied(c, e, item.id, notes, result);
}

void ApplyItem(ShareEngineCore& c, const RemoteItem& item, ShareListTarget& target, uint64_t now,
               uint64_t ttlMs, bool notes, ShareApplyResult& result) {
    c.stateDirty = true;
    switch (item.kind) {
        case RemoteItem::Kind::Streams:
            ApplyStreams(c, item);
            return;
        case RemoteItem::Kind::NewOrigin:
            // The former id is another's now: its entries are applied, but none past
            // what this one sent under it moves it further than any origin's may move.
            for (std::size_t s = 0; s < ShareStreamCount; ++s) {
                uint64_t& seen = c.state.streams[s].seen[item.entry.origin];
                seen = std::max(seen, item.formerSent[s]);
            }
            c.state.origin = item.origin;
            return;
        case RemoteItem::Kind::Passed:
            c.state.streams[static_cast<std::size_t>(item.stream)].appliedId = item.id;
            return;
        case RemoteItem::Kind::Entry:
            c.state.streams[static_cast<std::size_t>(item.stream)].appliedId = item.id;
            ApplyEntry(c, item, target, now, ttlMs, notes, result);
            return;
    }
}

// Hands the state as it now stands to the network part, which saves it at its next step.
void AskToSave(ShareEngineCore& c) {
    {
        std::lock_guard hold(c.lock);
        c.stateToSave = c.state;
    }
    c.stateDirty = false;
    c.wake.notify_all();
}

// The state file's text for state with what stands under the lock now (the origin, the
// sequences and their reservations). Called with the lock held; the file is written
// after it is let go (SaveStateText), so that the window never waits on the disk.
std::string StateTextWith(const ShareEngineCore& c, ShareState state) {
    for (std::size_t s = 0; s < ShareStreamCount; ++s) {
        state.streams[s].nextSequence = c.outbox.NextSequence(static_cast<ShareStream>(s));
        state.streams[s].reserved = c.reserved[s];
    }
    state.origin = c.origin;
    return FormatState(state);
}

void SaveStateText(ShareEngineCore& c, const std::string& text, const char* unsaved) {
    if (std::optional<FileError> failed = SaveStateFile(c.files.statePath, text)) {
        std::lock_guard hold(c.lock);
        c.Say(std::string("Sharing: could not save its state") + unsaved + ": " +
              Describe(*failed));
    }
}

}  // namespace

ShareApplyResult ShareEngine::ApplyRemote(ShareListTarget& target, bool notes) {
    ShareEngineCore& c = *core;
    uint64_t ttlMs = 0;
    {
        std::lock_guard hold(c.lock);
        if (c.applying.empty()) {
            c.applying.swap(c.inbox);
        } else {
            std::move(c.inbox.begin(), c.inbox.end(), std::back_inserter(c.applying));
            c.inbox.clear();
        }
        ttlMs = static_cast<uint64_t>(std::max<int32_t>(c.settings.adviceTtlSeconds, 0)) * 1000;
    }
    const uint64_t now = c.clock();
    ShareApplyResult result;
    // The clock is read once in so many entries: a slice ends within that many of its time.
    constexpr std::size_t ClockEvery = 64;
    for (std::size_t n = 0; !c.applying.empty(); ++n) {
        if (n > 0 && n % ClockEvery == 0 && c.clock() - now >= ApplySliceMs) {
            result.more = true;
            break;
        }
        ApplyItem(c, c.applying.front(), target, now, ttlMs, notes, result);
        c.applying.pop_front();
    }
    if (result.applied > 0) {
        target.AppliedBatch();
    }
    c.remoteAdvice.Expire(now);
    const uint64_t wallNow = c.wallClock();
    const std::size_t lately = c.machines.PublishedSince(
        wallNow > ShareEngine::OthersLatelyMs ? wallNow - ShareEngine::OthersLatelyMs : 0);
    {
        std::lock_guard hold(c.lock);
        c.status.applied += result.applied;
        c.status.othersPublishedLately = lately;
    }
    if (c.stateDirty) {
        AskToSave(c);
    }
    return result;
}

void SaveStateAsked(ShareEngineCore& c) {
    std::string text;
    {
        std::lock_guard hold(c.lock);
        if (!c.stateToSave) {
            return;
        }
        c.savedState = std::move(*c.stateToSave);
        c.stateToSave.reset();
        text = StateTextWith(c, c.savedState);
    }
    SaveStateText(c, text, "");
}

void PrepareToSend(ShareEngineCore& c, std::vector<ShareEntry>& batch) {
    std::string text;
    {
        std::lock_guard hold(c.lock);
        bool raise = false;
        for (ShareEntry& e : batch) {
            e.origin = c.origin;
            uint64_t& reserved = c.reserved[static_cast<std::size_t>(StreamOf(e.kind))];
            if (e.sequence >= reserved) {
                reserved = std::min(e.sequence + SequenceReserve, MaxShareSequence);
                raise = true;
            }
        }
        if (!raise) {
            return;
        }
        if (c.stateToSave) {
            c.savedState = std::move(*c.stateToSave);
            c.stateToSave.reset();
        }
        text = StateTextWith(c, c.savedState);
    }
    SaveStateText(c, text, " (a restart that loses the outbox may send a number twice)");
}

void TakeOwnEntry(ShareEngineCore& c, ShareStream stream, const ShareEntry& entry) {
    std::lock_guard hold(c.lock);
    const ShareEntry* kept = c.outbox.Find(stream, entry.sequence);
    bool ours = entry.sequence < c.outbox.NextSequence(stream);
    if (ours && kept != nullptr) {
        ShareEntry same = *kept;
        same.origin = entry.origin;
        ours = same == entry;
    }
    if (ours) {
        return;
    }
    const std::string old = c.origin;
    c.origin = MakeOriginId(c.identity.computerName);
    RemoteItem item;
    item.kind = RemoteItem::Kind::NewOrigin;
    item.origin = c.origin;
    item.entry.origin = old;
    for (std::size_t s = 0; s < ShareStreamCount; ++s) {
        item.formerSent[s] = c.outbox.NextSequence(static_cast<ShareStream>(s)) - 1;
    }
    c.inbox.push_back(std::move(item));
    c.SayOnce("origin " + old, "another coordinator shares under this one's origin id " + old +
                                   " (a copied home or machine): this one shares as " + c.origin +
                                   " from now on");
}

bool ShareEngine::AdvisedRemotely(ListKind list, std::string_view name, std::string_view subject,
                                  std::string_view from, uint32_t adviseKey) const {
    return core->remoteAdvice.Matches(list, name, subject, from, adviseKey, core->clock());
}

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
    status.outboxWaiting = core->outbox.WaitingCount();
    status.outboxDropped = core->outbox.Dropped();
    return status;
}

std::vector<std::string> ShareEngine::TakeTraceLines() {
    std::lock_guard hold(core->lock);
    std::vector<std::string> lines;
    lines.swap(core->trace);
    return lines;
}

void ShareEngine::ChangeSettings(const ShareSettings& settings) {
    {
        std::lock_guard hold(core->lock);
        if (!SameLink(settings, core->settings)) {
            ++core->settingsVersion;
            core->InterruptLinks();
        }
        core->settings = settings;
        core->retryAsked = true;
    }
    core->wake.notify_all();
}

void ShareEngine::RetryNow() {
    {
        std::lock_guard hold(core->lock);
        core->retryAsked = true;
    }
    core->wake.notify_all();
}

void ShareEngine::SetLinkLimits(const ShareLinkLimits& limits) {
    std::lock_guard hold(core->lock);
    core->limits = limits;
}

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
        c.stateToSave.reset();
        text = StateTextWith(c, c.state);
    }
    SaveStateText(c, text, "");
    std::optional<FileError> closed;
    if (core->journalUsable) {
        closed = core->journal.Close();
    }
    return failed ? failed : closed;
}

bool ShareEngine::RunPublishStep(int32_t waitMs) {
    return RunLinkStep(*core, waitMs);
}

bool ShareEngine::RunReadStep(int32_t waitMs) {
    return ::RunReadStep(*core, waitMs);
}

bool ShareEngine::RunNetworkStep(int32_t waitMs) {
    const bool linkNews = RunLinkStep(*core, 0);
    return ::RunReadStep(*core, waitMs) || linkNews;
}

void ShareEngine::StopNetwork() {
    {
        std::lock_guard hold(core->lock);
        core->stopping = true;
        core->InterruptLinks();
    }
    core->wake.notify_all();
}
