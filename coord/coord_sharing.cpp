/*
 * Stands between the request service and the sharing engine, carrying entries both ways. What this
 * machine adds, renews or advises is published to the engine, and a posted wake then has the
 * outbox written. In the other direction, AfterPass and Woken both end in ApplyRemote, which has
 * the engine put the others' entries into target. The engine pointer is the one sign that sharing
 * is on. The Shared methods use it untested, so the request service is attached only while an
 * engine exists.
 */
#include "coord/coord_sharing.h"

#include <algorithm>
#include <utility>

#include "dupes/dupe_settings.h"
#include "share/applied_lines.h"
#include "util/file_error.h"

namespace {

// The engine's settings: the link's, and whether the stored password could be read.
ShareSettings EngineSettingsOf(const SharePrefs& prefs) {
    ShareSettings settings = LinkSettingsOf(prefs);
    // Taken from the global settings, not from prefs: whatever prefs are passed, the flag tells
    // the state of the stored password.
    settings.passwordUnreadable = cfg::share::storedPassword == StoredPassword::Unreadable;
    return settings;
}

}  // namespace

TCoordSharing::TCoordSharing(CoordHost& host, TRequestService& requests, std::string homeDir,
                             ShareIdentity identity, std::function<void()> wake, ShareClock clock)
    : host(host),
      requests(requests),
      homeDir(std::move(homeDir)),
      identity(std::move(identity)),
      wake(std::move(wake)),
      clock(std::move(clock)) {}

TCoordSharing::~TCoordSharing() {
    Stop();
}

void TCoordSharing::Apply(const SharePrefs& newPrefs, bool sayOff,
                          const std::string& newPasswordNote) {
    // Set first, because every notice shown below, the one from Stop included, goes through
    // ShowNotice, which appends this note.
    passwordNote = newPasswordNote;
    if (!newPrefs.enabled) {
        // Stop shows "Sharing: off" itself if an engine was running. The notice set afterwards has
        // the last word: with sayOff false only the password note, if there is one, remains.
        Stop();
        prefs = newPrefs;
        ShowNotice(sayOff ? "Sharing: off" : "");
        return;
    }
    // A running engine takes the new settings in place, so the worker and the record of published
    // advice carry on undisturbed.
    if (engine != nullptr) {
        prefs = newPrefs;
        engine->ChangeSettings(EngineSettingsOf(prefs));
        ShowState();
        return;
    }
    prefs = newPrefs;
    engine = std::make_unique<ShareEngine>(EngineSettingsOf(prefs), ShareFilesIn(homeDir), identity,
                                           clock);
    // A list that is not saved forgets at a restart what the others shared: the engine
    // reads it again from the streams.
    for (const std::string& line :
         engine->Open(KeptLists{cfg::dupe::save != 0, cfg::dupe_file::save != 0})) {
        host.Trace(line);  // each says "Sharing: " itself
    }
    host.Trace("Sharing: on, as " + engine->Origin() + ", with group " + prefs.group + " at " +
               prefs.host + ":" + std::to_string(prefs.port));
    published.clear();
    // Both clocks start at the present, so the first upkeep comes a second after the start and the
    // first counts line no sooner than a minute after it.
    upkeptAt = clock();
    appliedToldAt = upkeptAt;
    // Attached only now that the engine is open, since the request service may publish from here
    // on. The worker comes last and starts on an opened engine.
    requests.ShareThrough(this);
    worker = std::make_unique<TShareWorker>(*engine, wake);
    ShowState();
}

void TCoordSharing::Stop() {
    if (engine == nullptr) {
        return;
    }
    // The order matters. Detaching first keeps new entries from arriving, and the worker must go
    // before the engine it refers to. The advice ends are published before Close so that its last
    // write can include them.
    requests.ShareThrough(nullptr);
    worker.reset();
    // What this machine advised ends elsewhere with it.
    for (const PublishedAdvice& advice : published) {
        engine->PublishAdviceEnd(advice.list, advice.processId);
    }
    published.clear();
    std::optional<FileError> failed = engine->Close();
    if (failed) {
        host.Trace("Sharing: the outbox could not be written at the close: " + Describe(*failed));
    }
    // Taken after Close and before the reset, so that what the engine says while closing is still
    // traced.
    TraceEngineLines();
    engine.reset();
    host.Trace("Sharing: off");
    ShowNotice("Sharing: off");
}

void TCoordSharing::AfterPass() {
    if (engine == nullptr) {
        return;
    }
    // The exchange reads and clears in one step, so a request from another thread just afterwards
    // is kept for the next pass. One made while sharing is off stays set until the first pass with
    // it on.
    if (retryWanted->exchange(false)) {
        engine->RetryNow();
    }
    // Before the flush, so that renewals and ends go into the same write. With flushAsked cleared,
    // a wake still in the queue does not write the outbox a second time.
    UpkeepAdvice();
    flushAsked = false;
    FlushOutbox();
    // Whether or not the worker's wake got through, what it read is applied now.
    Woken();
}

void TCoordSharing::FlushOutbox() {
    std::optional<FileError> failed = engine->FlushOutbox();
    std::optional<std::string> problem;
    if (failed) {
        problem =
            "the outbox could not be written (what waits is still sent): " + Describe(*failed);
    }
    // Only a change is told: the same failure on every pass gives one line, a different error
    // gives another, and the first success after a failure reports the recovery.
    if (problem != outboxProblem) {
        outboxProblem = problem;
        host.Trace("Sharing: " + (problem ? *problem : std::string("the outbox is written again")));
        ShowState();
    }
}

void TCoordSharing::Woken() {
    if (flushAsked) {
        flushAsked = false;
        FlushOutbox();
    }
    if (worker != nullptr) {
        worker->Woken();
    }
    ApplyRemote();
}

void TCoordSharing::FlushSoon() {
    // Posted once until it comes: what the lookups under way publish is written (and so
    // may go out) as soon as they are done, not at the end of the pass.
    if (!flushAsked) {
        flushAsked = true;
        wake();
    }
}

std::function<void()> TCoordSharing::RetryAsker() const {
    // The function holds its own share of the flag and no pointer to this object, which is why it
    // may outlive it.
    return [wanted = retryWanted] { wanted->store(true); };
}

void TCoordSharing::ApplyRemote() {
    if (engine == nullptr) {
        return;
    }
    const ShareApplyResult result = engine->ApplyRemote(target, host.TraceOn());
    TraceApplied(result);
    if (result.more) {
        wake();  // the rest after what waits in the window's queue (a lookup, a pass)
    }
    TraceEngineLines();
    ShowState();
}

void TCoordSharing::TraceEngineLines() {
    for (const std::string& line : engine->TakeTraceLines()) {
        host.Trace(line);  // each says "Sharing: " itself
    }
}

void TCoordSharing::TraceApplied(const ShareApplyResult& result) {
    for (std::size_t k = 0; k < ShareEntryKinds; ++k) {
        appliedUntold[k] += result.appliedOf[k];
    }
    if (host.TraceOn()) {
        for (const AppliedEntryNote& note : result.notes) {
            host.Trace(AppliedEntryLine(note));
        }
        // With 50 entries applied and 20 notes the line says 30 more. The test also keeps the
        // unsigned subtraction from wrapping.
        if (result.applied > result.notes.size()) {
            host.Trace("Sharing: and " + std::to_string(result.applied - result.notes.size()) +
                       " more entries of other coordinators applied");
        }
        // These entries were told one by one, so a counts line after the trace goes off covers
        // only what came since.
        std::fill(std::begin(appliedUntold), std::end(appliedUntold), 0);
        appliedToldAt = clock();
        return;
    }
    const uint64_t now = clock();
    // Until the minute is up the counts go on adding. AfterPass comes here even when nothing new
    // was applied, so the last counts need no further entry to be told.
    if (now - appliedToldAt < AppliedLineEveryMs) {
        return;
    }
    appliedToldAt = now;
    const std::string line = AppliedCountsLine(appliedUntold, AppliedLineEveryMs / 1000);
    std::fill(std::begin(appliedUntold), std::end(appliedUntold), 0);
    if (!line.empty()) {
        host.Trace(line);
    }
}

bool TCoordSharing::ForgetEverywhere(ListKind list, std::string_view text, std::string_view poster,
                                     int32_t lines) {
    if (engine == nullptr) {
        return false;
    }
    engine->PublishForget(list, text, poster, lines);
    FlushSoon();
    return true;
}

void TCoordSharing::ShowState() {
    // REQUIRES: a running engine.
    std::string line = ShareStatusLine(engine->Status());
    if (outboxProblem) {
        line += "\r\nSharing: " + *outboxProblem;
    }
    ShowNotice(std::move(line));
}

void TCoordSharing::ShowNotice(std::string line) {
    if (!passwordNote.empty()) {
        // The break goes only between two texts, so a note without a state line stands on the
        // first line.
        line += (line.empty() ? "" : "\r\n") + passwordNote;
    }
    host.ShowNotice(NoticeKind::Sharing, line);
}

void TCoordSharing::SharedAdd(ListKind list, std::string_view text, std::string_view poster,
                              int32_t lines) {
    engine->PublishAdd(list, text, poster, lines);
    FlushSoon();
}

void TCoordSharing::SharedRenew(ListKind list, std::string_view text, std::string_view poster,
                                int32_t lines) {
    engine->PublishRenew(list, text, poster, lines);
    FlushSoon();
}

void TCoordSharing::SharedAdvise(ListKind list, uint32_t processId, std::string_view name,
                                 std::string_view subject, std::string_view from,
                                 uint32_t adviseKey) {
    engine->PublishAdvise(list, processId, name, subject, from, adviseKey);
    FlushSoon();
    const uint64_t now = clock();
    // One record for each list and process: advising again only restarts its renewal time, and a
    // single end is published for it later.
    for (PublishedAdvice& advice : published) {
        if (advice.list == list && advice.processId == processId) {
            advice.publishedAt = now;
            return;
        }
    }
    published.push_back(PublishedAdvice{list, processId, now});
}

bool TCoordSharing::AdvisedRemotely(ListKind list, std::string_view name, std::string_view subject,
                                    std::string_view from, uint32_t adviseKey) const {
    return engine->AdvisedRemotely(list, name, subject, from, adviseKey);
}

const HeldAdvice* TCoordSharing::HeldAdviceOf(ListKind list, uint32_t processId) const {
    const std::vector<HeldAdvice>& held =
        list == ListKind::File ? requests.FileAdvice() : requests.SubjectAdvice();
    // The result points into a vector, so use it before the advice changes and do not keep it.
    auto found = std::find_if(held.begin(), held.end(), [&](const HeldAdvice& advice) {
        return advice.request.record.processId == processId;
    });
    return found != held.end() ? &*found : nullptr;
}

void TCoordSharing::UpkeepAdvice() {
    const uint64_t now = clock();
    if (now - upkeptAt < AdviceUpkeepMs) {
        return;
    }
    upkeptAt = now;
    // Half the time to live: the others hear it again well before they would end it.
    const uint64_t renewAfter = static_cast<uint64_t>(prefs.adviceTtlSeconds) * 1000 / 2;
    // With adviceTtlSeconds at 600, renewAfter is 300000 ms, and the first upkeep at or past that
    // age publishes the advice again. An ended record leaves the list in the same walk, so its end
    // is not published twice.
    std::erase_if(published, [&](PublishedAdvice& advice) {
        const HeldAdvice* held = HeldAdviceOf(advice.list, advice.processId);
        if (held == nullptr || !host.ProcessExists(advice.processId)) {
            engine->PublishAdviceEnd(advice.list, advice.processId);
            return true;
        }
        if (now - advice.publishedAt >= renewAfter) {
            // The texts come from the advice held now, as PublishedAdvice keeps none.
            const HeldRequest& r = held->request;
            engine->PublishAdvise(advice.list, advice.processId, r.name, r.subject, r.from,
                                  r.record.info.adviseKey);
            advice.publishedAt = now;
        }
        return false;
    });
}
