// The sharing link's step (RunPublishStep), in parts: the step and what it does after a
// failure (share_link.cpp), connecting and the server's checks (share_link_connect.cpp)
// and publishing the outbox (share_link_publish.cpp). It runs on the link's thread only
// and touches ShareEngineCore::link and, under the lock, the shared fields.
#pragma once

#include <cstdint>
#include <string>

#include "share/share_engine_core.h"

// How long a reply may take: twice the connect time-out, at least 2 s.
int32_t ReplyTimeoutMs(const ShareSettings& settings);
// "host:port", for the messages.
std::string WhereText(const ShareSettings& settings);
// Where a connection for settings goes, and how it logs in.
RedisEndpoint WhereToConnect(const ShareSettings& settings);

class LinkStep {
  public:
    explicit LinkStep(ShareEngineCore& core) : c(core), l(core.link) {}

    bool Run(int32_t waitMs);

  private:
    // Each returns false when it failed (the failure then handled).
    bool TakeSettings();
    bool Connect();
    bool CheckServer();
    // Through sentinels: false (the link then handled as lost) when they name another
    // master than the one the link is on.
    bool FollowSentinels();
    bool CheckStreams();
    bool CatchUp();
    bool Publish();

    // After a failure: closes the link (the reader's too) and tries again after the
    // back-off, or stops until asked; an interrupt only closes.
    void Failed(const LinkFailure& failure);
    void Retry(const std::string& words);
    void Refuse(const std::string& words);
    void Unusable(const std::string& why);
    // The reader reads no more until the link is caught up again (a new read turn).
    void HoldReader();
    void StreamsLost(const std::string& why);
    uint64_t OwnNewestOnServer(ShareStream stream, const std::string& origin);
    // The link reached another master than before (a failover): its streams are read again
    // from their start, the others' entries that came again skipped as seen.
    void MasterChanged(const ShareNode& before);
    void SetStatus(ShareLinkState state, std::string problem);
    void Say(const std::string& line);
    // On the notice line and in the trace, once a run for key.
    void SayOnce(const std::string& key, const std::string& line);
    // Saves the state the window asked to save; then waits up to ms for settings, a stop,
    // a retry asked, the reader's failure, a state to save or, when forWork, entries to
    // publish.
    void Wait(int32_t ms, bool forWork);
    uint64_t Now() const { return c.clock(); }

    ShareEngineCore& c;
    ShareLinkPart& l;
    bool news = false;
};
