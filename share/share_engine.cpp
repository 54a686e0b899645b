#include "share/share_engine.h"

#include <chrono>
#include <utility>

#include "share/share_engine_core.h"
#include "util/file_replace.h"
#include "util/path_text.h"

namespace {

constexpr uint64_t SaveEveryMs = 1000;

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
    if (group.empty() || group.size() > 64) {
        return false;
    }
    for (char c : group) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::string ShareStatusLine(const ShareStatus& status) {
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

ShareEngineCore::ShareEngineCore(ShareSettings settings, ShareFiles files, std::string computerName,
                                 ShareClock clock)
    : files(std::move(files)),
      computerName(std::move(computerName)),
      clock(std::move(clock)),
      settings(settings),
      outbox(static_cast<std::size_t>(settings.streamLength > 0 ? settings.streamLength : 1)) {}

ShareEngine::ShareEngine(ShareSettings settings, ShareFiles files, std::string computerName,
                         ShareClock clock, ShareClock wallClock)
    : core(std::make_unique<ShareEngineCore>(std::move(settings), std::move(files),
                                             std::move(computerName), std::move(clock))) {
    core->wallClock = std::move(wallClock);
}

ShareEngine::~ShareEngine() = default;

std::vector<std::string> ShareEngine::Open() {
    ShareEngineCore& c = *core;
    std::vector<std::string> lines;
    bool damaged = false;
    std::optional<ShareState> loaded = LoadState(c.files.statePath, damaged);
    if (damaged) {
        lines.push_back("Sharing: the state file " + c.files.statePath +
                        " is damaged; what could be read is kept");
    }
    if (loaded && !loaded->origin.empty()) {
        c.state = std::move(*loaded);
    } else {
        c.state = ShareState{};
        c.state.origin = MakeOriginId(c.computerName);
    }
    std::unique_lock hold(c.lock);
    if (c.state.group != c.settings.group) {
        c.state.ForgetStreams();
        c.state.group = c.settings.group;
    }
    if (std::optional<FileError> failed = SaveState(c.files.statePath, c.state)) {
        lines.push_back("Sharing: could not save its state: " + Describe(*failed));
    }
    c.lastSaveMs = c.clock();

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
        c.outbox.RaiseNextSequence(static_cast<ShareStream>(s), c.state.streams[s].nextSequence);
    }
    (void)c.outbox.TakeNewRecords();
    // A clean or torn journal goes on where its whole records end; one that could not be
    // read through is written anew from what it gave.
    // read through is kept aside (OUTBOX.damaged) and written anew from what it gave. A
    // file that cannot be read at all is left alone: the outbox lives in memory only.
    if (!failed && read.end != JournalEnd::Damaged) {
        failed = c.journal.Continue(c.files.outboxPath, read.wholeBytes);
        c.journalUsable = !failed;
    } else if (!failed) {
        MoveOverFile(c.files.outboxPath, c.files.outboxPath + ".damaged");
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
    c.origin = c.state.origin;
    for (std::size_t s = 0; s < ShareStreamCount; ++s) {
        c.startIds[s] = c.state.streams[s].appliedId;
    }
    c.startEpoch = c.state.epoch;
    c.status.outboxWaiting = c.outbox.WaitingCount();
    c.opened = true;
    return lines;
}

const std::string& ShareEngine::Origin() const {
    return core->origin;
}

namespace {

// Writes the new outbox records; then, when the journal holds far more than the outbox
// needs, writes it anew from the outbox's state (a failure there leaves the old journal,
// which holds everything too).
std::optional<FileError> FlushOutboxOf(ShareEngineCore& c) {
    std::vector<std::string> records;
    {
        std::lock_guard hold(c.lock);
        if (!c.opened) {
            return std::nullopt;
        }
        records = c.outbox.TakeNewRecords();
    }
    if (!c.journalUsable) {
        return std::nullopt;  // said once, at Open
    }
    for (const std::string& r : records) {
        c.journal.Append(r);
    }
    if (std::optional<FileError> failed = c.journal.Flush()) {
        return failed;
    }
    {
        std::lock_guard hold(c.lock);
        if (!c.outbox.WantsCompaction()) {
            return std::nullopt;
        }
        records = c.outbox.StateRecords();
    }
    return c.journal.StartAnew(std::vector<std::string_view>(records.begin(), records.end()));
}

void SaveStateNow(ShareEngineCore& c) {
    {
        std::lock_guard hold(c.lock);
        for (std::size_t s = 0; s < ShareStreamCount; ++s) {
            c.state.streams[s].nextSequence = c.outbox.NextSequence(static_cast<ShareStream>(s));
        }
        c.state.group = c.settings.group;
    }
    c.lastSaveMs = c.clock();
    if (std::optional<FileError> failed = SaveState(c.files.statePath, c.state)) {
        std::lock_guard hold(c.lock);
        c.Say("Sharing: could not save its state: " + Describe(*failed));
        return;
    }
    c.stateDirty = false;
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

}  // namespace

void ShareEngine::PublishAdd(ListKind list, std::string_view text, std::string_view poster,
                             int32_t lines) {
    ShareEntry e;
    e.kind = ShareEntryKind::Add;
    e.list = list;
    e.text = std::string(text.substr(0, MaxEntryText));
    e.poster = std::string(poster.substr(0, MaxEntryText));
    e.lines = lines < -1 ? -1 : lines;
    Publish(*core, std::move(e));
}

void ShareEngine::PublishRenew(ListKind list, std::string_view text, std::string_view poster,
                               int32_t lines) {
    ShareEntry e;
    e.kind = ShareEntryKind::Renew;
    e.list = list;
    e.text = std::string(text.substr(0, MaxEntryText));
    e.poster = std::string(poster.substr(0, MaxEntryText));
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
    e.text = std::string(name.substr(0, MaxEntryText));
    e.subject = std::string(subject.substr(0, MaxEntryText));
    e.poster = std::string(from.substr(0, MaxEntryText));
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

void ShareEngine::PublishForget(ListKind list, std::string_view text, std::string_view poster,
                                int32_t lines) {
    ShareEntry e;
    e.kind = ShareEntryKind::Forget;
    e.list = list;
    e.text = std::string(text.substr(0, MaxEntryText));
    e.poster = std::string(poster.substr(0, MaxEntryText));
    e.lines = lines < -1 ? -1 : lines;
    Publish(*core, std::move(e));
}

std::optional<FileError> ShareEngine::FlushOutbox() {
    return FlushOutboxOf(*core);
}

ShareApplyResult ShareEngine::ApplyRemote(ShareListTarget& target, bool notes) {
    ShareEngineCore& c = *core;
    std::deque<RemoteItem> items;
    uint64_t ttlMs = 0;
    {
        std::lock_guard hold(c.lock);
        items.swap(c.inbox);
        ttlMs = static_cast<uint64_t>(c.settings.adviceTtlSeconds > 0 ? c.settings.adviceTtlSeconds
                                                                      : 0) *
                1000;
    }
    const uint64_t now = c.clock();
    ShareApplyResult result;
    for (RemoteItem& item : items) {
        if (item.kind == RemoteItem::Kind::Streams) {
            c.state.epoch = item.epoch;
            if (item.fromStart) {
                for (ShareStreamState& s : c.state.streams) {
                    s.appliedId = "0-0";
                }
            }
            c.stateDirty = true;
            continue;
        }
        ShareStreamState& stream = c.state.streams[static_cast<std::size_t>(item.stream)];
        stream.appliedId = item.id;
        c.stateDirty = true;
        if (item.kind == RemoteItem::Kind::Passed) {
            continue;
        }
        const ShareEntry& e = item.entry;
        c.machines.Heard(e.origin, item.id);
        auto seen = stream.seen.find(e.origin);
        if (seen != stream.seen.end() && e.sequence <= seen->second) {
            ++result.skipped;
            continue;
        }
        if (seen == stream.seen.end()) {
            if (stream.seen.size() >= MaxSeenOrigins) {
                auto lowest = stream.seen.begin();
                for (auto it = stream.seen.begin(); it != stream.seen.end(); ++it) {
                    if (it->second < lowest->second) {
                        lowest = it;
                    }
                }
                stream.seen.erase(lowest);
            }
            stream.seen[e.origin] = e.sequence;
        } else {
            seen->second = e.sequence;
        }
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
        ++result.applied;
        ++result.appliedOf[static_cast<std::size_t>(e.kind)];
        c.machines.Applied(e.origin);
        c.lastAppliedId = item.id;
        if (notes && result.notes.size() < ShareApplyResult::MaxNotes) {
            result.notes.push_back(
                AppliedEntryNote{e.kind, e.list, e.text, ComputerNameOfOrigin(e.origin)});
        }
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
    if (c.stateDirty && now - c.lastSaveMs >= SaveEveryMs) {
        // The outbox first: a saved position past one of our own entries must never stand
        // beside an outbox that still has that entry waiting.
        if (!FlushOutboxOf(c)) {
            SaveStateNow(c);
        }
    }
    return result;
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
        }
        core->settings = settings;
    }
    core->wake.notify_all();
}

std::optional<FileError> ShareEngine::Close() {
    std::optional<FileError> failed = FlushOutboxOf(*core);
    SaveStateNow(*core);
    std::optional<FileError> closed;
    if (core->journalUsable) {
        closed = core->journal.Close();
    }
    return failed ? failed : closed;
}

bool ShareEngine::RunNetworkStep(int32_t waitMs) {
    return RunLinkStep(*core, waitMs);
}

void ShareEngine::StopNetwork() {
    {
        std::lock_guard hold(core->lock);
        core->stopping = true;
    }
    core->wake.notify_all();
}
