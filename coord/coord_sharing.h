// TCoordSharing: the coordinator's side of sharing its lists and advice with the
// coordinators of other machines. While the [share] settings have it on, it holds the
// sharing engine (share/share_engine.h) and the worker thread that runs its network
// part, and is the request service's RequestSharing: what this machine's instances add,
// renew and advise goes to the engine. On the window's thread it applies the others'
// entries as the engine gives them, keeps this machine's live advice from expiring
// elsewhere and ends it once its process is gone or its advice was dropped, shows the
// link's state in the main window's sharing notice and traces what the engine says.
// With sharing off it holds nothing and the request service holds no sharing.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coord/coord_host.h"
#include "coord/request_service.h"
#include "coord/request_sharing.h"
#include "settings/share_settings.h"
#include "share/dupe_lists_target.h"
#include "share/share_engine.h"
#include "share/share_link_settings.h"
#include "share/share_worker.h"

class TCoordSharing final : public RequestSharing {
  public:
    // This machine's advice is published again once it is this old in advice_ttl's halves,
    // and looked over (ended, renewed) at most this often.
    static constexpr uint64_t AdviceUpkeepMs = 1000;
    // With the trace off, what was applied of the others' entries is told in one line at
    // most this often.
    static constexpr uint64_t AppliedLineEveryMs = 60 * 1000;

    // homeDir holds the engine's files; identity names a new origin id and the place it is
    // for; wake is the worker's (see TShareWorker). REQUIRES: host and requests outlive the link,
    // and the lists exist (CreateDupeLists) before Apply starts sharing.
    TCoordSharing(CoordHost& host, TRequestService& requests, std::string homeDir,
                  ShareIdentity identity, std::function<void()> wake,
                  ShareClock clock = SteadyMilliseconds);
    // Stops sharing as Stop does.
    ~TCoordSharing() override;
    TCoordSharing(const TCoordSharing&) = delete;
    TCoordSharing& operator=(const TCoordSharing&) = delete;

    // Starts, changes or stops sharing to match prefs: on start the engine reads its
    // files and the worker starts; a change of the link reaches the running engine; off
    // stops. sayOff shows "Sharing: off" while it is off (else the notice stays empty);
    // passwordNote (settings/share_settings_io.h) joins the notice when not empty.
    void Apply(const SharePrefs& prefs, bool sayOff, const std::string& passwordNote);
    // Stops the worker, flushes the outbox and closes the engine; the notice says off.
    void Stop();
    bool On() const { return engine != nullptr; }

    // Window thread, after every pass: writes what the pass published to the outbox,
    // applies what the worker read, looks after this machine's advice and shows the state.
    void AfterPass();
    // Window thread: the worker's wake (or FlushSoon's) arrived: writes what waits in the
    // outbox and applies what the worker read.
    void Woken();
    // What any thread may call to have a refused or waiting link tried again at once
    // (the Sharing dialog's "Try the connection"); safe after sharing stopped or this
    // object went. The window's next pass passes it on.
    std::function<void()> RetryAsker() const;

    // RequestSharing
    void SharedAdd(ListKind list, std::string_view text, std::string_view poster,
                   int32_t lines) override;
    void SharedRenew(ListKind list, std::string_view text, std::string_view poster,
                     int32_t lines) override;
    void SharedAdvise(ListKind list, uint32_t processId, std::string_view name,
                      std::string_view subject, std::string_view from, uint32_t adviseKey) override;
    bool AdvisedRemotely(ListKind list, std::string_view name, std::string_view subject,
                         std::string_view from, uint32_t adviseKey) const override;

    // The engine while sharing is on (for its status), else none.
    const ShareEngine* Engine() const { return engine.get(); }

    // Window thread, while sharing is on: asks the other machines to forget the entry
    // with exactly these texts and line count (the viewer deleted it here). False, and
    // nothing sent, with sharing off.
    bool ForgetEverywhere(ListKind list, std::string_view text, std::string_view poster,
                          int32_t lines);

  private:
    // This machine's advice as published: which process, in which list, and when.
    struct PublishedAdvice {
        ListKind list;
        uint32_t processId;
        uint64_t publishedAt;
    };

    void ApplyRemote();
    // Asks the window (through wake) to write the outbox once the lookups under way end.
    void FlushSoon();
    void FlushOutbox();
    void UpkeepAdvice();
    // The request service's advice of processId in list, or none.
    const HeldAdvice* HeldAdviceOf(ListKind list, uint32_t processId) const;
    void ShowState();
    void TraceEngineLines();
    // Traces what one ApplyRemote applied: each entry with the trace on, else the counts
    // now and then.
    void TraceApplied(const ShareApplyResult& result);
    void ShowNotice(std::string line);

    CoordHost& host;
    TRequestService& requests;
    std::string homeDir;
    ShareIdentity identity;
    std::function<void()> wake;
    ShareClock clock;

    std::unique_ptr<ShareEngine> engine;
    std::unique_ptr<TShareWorker> worker;  // declared after engine: stopped before it goes
    DupeListsTarget target{&requests.Statistics()};
    SharePrefs prefs;
    std::string passwordNote;
    std::optional<std::string> outboxProblem;  // the last failed outbox write, as shown
    std::vector<PublishedAdvice> published;
    uint64_t upkeptAt = 0;
    bool flushAsked = false;  // FlushSoon's wake is on its way
    // Applied since the last counts line (trace off), by kind, and when that line was.
    std::size_t appliedUntold[ShareEntryKinds] = {};
    uint64_t appliedToldAt = 0;
    std::shared_ptr<std::atomic<bool>> retryWanted = std::make_shared<std::atomic<bool>>(false);
};
