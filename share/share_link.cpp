// The link's step: the settings it runs with, the order of its work, and what it does
// after a failure. See share_link.h.
#include "share/share_link.h"

#include <algorithm>
#include <chrono>

// A connect time-out of 300 ms gives 2000 ms here, one of 3000 ms gives 6000 ms.
int32_t ReplyTimeoutMs(const ShareSettings& s) {
    return std::max<int32_t>(2000, 2 * s.connectTimeoutMs);
}

std::string WhereText(const ShareSettings& s) {
    if (!s.sentinels.empty()) {
        return "the master " + s.masterName + " of the sentinels " + s.sentinels;
    }
    return s.host + ":" + std::to_string(s.port);
}

// Takes c.lock itself, so a caller must have let go of it first; the mutex is not recursive. An
// unchanged state and problem raise no news, so repeated failures for one reason do not keep
// waking the window.
void LinkStep::SetStatus(ShareLinkState state, std::string problem) {
    std::lock_guard hold(c.lock);
    if (c.status.state != state || c.status.problem != problem) {
        news = true;
    }
    c.status.state = state;
    c.status.problem = std::move(problem);
}

void LinkStep::Say(const std::string& line) {
    std::lock_guard hold(c.lock);
    c.Say(line);
    news = true;
}

void LinkStep::SayOnce(const std::string& key, const std::string& line) {
    std::lock_guard hold(c.lock);
    c.SayOnce(key, line);
    news = true;
}

namespace {

// Under the lock: whether an entry waits whose record is written, so that it may go out.
bool AnySendable(const ShareOutbox& outbox) {
    for (std::size_t s = 0; s < ShareStreamCount; ++s) {
        if (!outbox.Sendable(static_cast<ShareStream>(s), 1).empty()) {
            return true;
        }
    }
    return false;
}

}  // namespace

void LinkStep::Wait(int32_t ms, bool forWork) {
    // The state the window asked to save goes first, but after what was to be published:
    // another machine waits for that.
    SaveStateAsked(c);
    if (ms <= 0) {
        return;
    }
    std::unique_lock hold(c.lock);
    const uint64_t version = c.settingsVersion;
    c.wake.wait_for(hold, std::chrono::milliseconds(ms), [&] {
        // A state the window asked to save ends the wait too: what it applied is saved at
        // once, so a kill right after an apply finds it saved.
        return c.stopping || c.settingsVersion != version || c.retryAsked || c.readFailure ||
               c.stateToSave.has_value() ||
               (forWork && (AnySendable(c.outbox) || !l.republish.empty()));
    });
}

void LinkStep::HoldReader() {
    std::lock_guard hold(c.lock);
    ++c.readTurn;
    c.readerMayRead = false;
    c.readFailure.reset();
    c.reader.connection.Interrupt();
}

void LinkStep::Failed(const LinkFailure& failure) {
    l.connection.Close();
    l.caughtUp = false;
    HoldReader();
    const LinkJudgement judged =
        JudgeLinkFailure(failure, l.settings.group, l.settings.passwordUnreadable);
    switch (judged.verdict) {
        case LinkVerdict::Quiet:
            return;
        case LinkVerdict::Refuse:
            Refuse(judged.words);
            return;
        case LinkVerdict::Retry:
            Retry(judged.words);
            return;
    }
}

void LinkStep::Retry(const std::string& words) {
    ShareLinkLimits limits;
    std::size_t waiting = 0;
    {
        std::lock_guard hold(c.lock);
        limits = c.limits;
        waiting = c.outbox.WaitingCount();
    }
    l.retryDelayMs = NextRetryDelayMs(l.retryDelayMs, limits.firstRetryMs, limits.maxRetryMs);
    l.retryAtMs = Now() + l.retryDelayMs;
    if (!l.outageSaid) {
        l.outageSaid = true;
        Say("Sharing: " +
            (l.everConnected ? "the link to " + WhereText(l.settings) + " went"
                             : "cannot reach " + WhereText(l.settings)) +
            " (" + words + "); trying again, " + std::to_string(waiting) +
            (waiting == 1 ? " entry waits" : " entries wait") + " in the outbox");
    }
    l.refused = false;
    l.refusal.clear();
    SetStatus(ShareLinkState::Connecting, words + "; trying again in " + DelayText(l.retryDelayMs));
}

void LinkStep::Refuse(const std::string& words) {
    uint32_t again = 0;
    {
        std::lock_guard hold(c.lock);
        again = c.limits.refusedRetryMs;
    }
    l.refused = true;
    l.retryDelayMs = 0;
    l.retryAtMs = Now() + again;
    if (words != l.refusal) {
        l.refusal = words;
        Say("Sharing: stopped: " + words);
    }
    SetStatus(ShareLinkState::Refused,
              words + "; tried again in " + DelayText(again) +
                  ", or at once when the settings change or on OK or \"Try the connection\" in "
                  "the Sharing dialog");
}

void LinkStep::Unusable(const std::string& why) {
    l.connection.Close();
    if (!l.unusable) {
        l.unusable = true;
        Say("Sharing: stopped: " + why + "; it starts again when the settings change");
    }
    SetStatus(ShareLinkState::Unusable, why);
}

void LinkStep::StreamsLost(const std::string& why) {
    l.caughtUp = false;
    HoldReader();
    std::size_t count = 0;
    // What the server still holds of ours (up to the newest it has) need not go again:
    // after a failover that is nearly all of it.
    std::string origin;
    {
        std::lock_guard hold(c.lock);
        origin = c.origin;
    }
    uint64_t held[ShareStreamCount] = {};
    for (std::size_t s = 0; s < ShareStreamCount; ++s) {
        held[s] = OwnNewestOnServer(static_cast<ShareStream>(s), origin);
    }
    {
        std::lock_guard hold(c.lock);
        for (std::string& id : c.readIds) {
            id = "0-0";
        }
        l.republish.clear();
        for (std::size_t s = 0; s < ShareStreamCount; ++s) {
            for (ShareEntry& e : c.outbox.Retained(static_cast<ShareStream>(s))) {
                if (e.sequence > held[s]) {
                    l.republish.push_back(std::move(e));
                }
            }
        }
        count = l.republish.size();
        RemoteItem item;
        item.kind = RemoteItem::Kind::Streams;
        item.epoch = l.epoch;
        item.group = l.settings.group;
        item.fromStart = true;
        c.inbox.push_back(std::move(item));
        c.Say("Sharing: " + why + "; reading the streams from their start and publishing again " +
              std::to_string(count) + " entries that the server had taken");
    }
    news = true;
}

// Takes new settings: a new link (the old one and the reader's closed, its state
// forgotten but for where reading goes on), or only the bounds that do not change it.
// Returns false when the link cannot run (stopping, not open).
bool LinkStep::TakeSettings() {
    std::lock_guard hold(c.lock);
    if (c.stopping || !c.opened) {
        return false;
    }
    if (c.retryAsked) {
        c.retryAsked = false;
        l.retryAtMs = 0;
        l.retryDelayMs = 0;
    }
    if (c.settingsVersion == l.version) {
        // Settings that do not change the link (lengths, times) apply at once.
        l.settings.streamLength = c.settings.streamLength;
        l.settings.adviceTtlSeconds = c.settings.adviceTtlSeconds;
        l.settings.connectTimeoutMs = c.settings.connectTimeoutMs;
        return true;
    }
    const bool first = l.version == 0;
    const bool groupChanged = !first && c.settings.group != l.settings.group;
    l.connection.Close();
    l.connection.ClearInterrupt();
    l.version = c.settingsVersion;
    l.settings = c.settings;
    l.refused = false;
    l.unusable = false;
    l.refusal.clear();
    l.caughtUp = false;
    l.outageSaid = false;
    l.retryAtMs = 0;
    l.retryDelayMs = 0;
    l.republish.clear();
    l.finder.emplace(l.settings);
    ++c.readTurn;
    c.readerMayRead = false;
    c.readFailure.reset();
    if (first) {
        for (std::size_t s = 0; s < ShareStreamCount; ++s) {
            c.readIds[s] = c.startIds[s];
        }
        l.epoch = c.startEpoch;
    }
    if (groupChanged) {
        // Another group: its streams are read from their start.
        for (std::string& id : c.readIds) {
            id = "0-0";
        }
        l.epoch.clear();
        RemoteItem item;
        item.kind = RemoteItem::Kind::Streams;
        item.group = l.settings.group;
        item.fromStart = true;
        c.inbox.push_back(std::move(item));
    }
    return true;
}

bool LinkStep::Run(int32_t waitMs) {
    if (!TakeSettings()) {
        return false;
    }
    const bool lone = !l.finder->ThroughSentinels();  // host and port are used
    if (l.finder->Problem()) {
        Unusable(*l.finder->Problem());
    } else if (lone && l.settings.host.empty()) {
        Unusable("no server is set");
    } else if (!ValidGroupName(l.settings.group)) {
        Unusable("the group name must be 1 to 64 letters, digits, '-', '_' or '.'");
    } else if (lone && l.settings.port == 0) {
        Unusable("no port is set");
    }
    if (l.unusable) {
        Wait(waitMs, false);
        return news;
    }
    std::optional<LinkFailure> readFailure;
    {
        std::lock_guard hold(c.lock);
        readFailure.swap(c.readFailure);
    }
    if (readFailure) {
        Failed(*readFailure);
        return news;
    }
    if (!l.connection.IsOpen()) {
        const uint64_t now = Now();
        if (now < l.retryAtMs) {
            Wait(static_cast<int32_t>(std::min<uint64_t>(l.retryAtMs - now, waitMs)), false);
            return news;
        }
        if (!Connect()) {
            return news;
        }
    } else if (Now() >= l.nextEpochCheckMs &&
               (!FollowSentinels() || !CheckServer() || !CheckStreams())) {
        // Now and then: the epoch key and the replicas, and the streams themselves (one
        // deleted or cut back while the epoch key stayed).
        return news;
    }
    if (!l.caughtUp) {
        CatchUp();
        SaveStateAsked(c);
        return news;
    }
    if (!Publish()) {
        return news;
    }
    // A round that went through: the next failure starts its back-off from the start.
    l.retryDelayMs = 0;
    Wait(waitMs, true);
    return news;
}

// Each call gets a fresh LinkStep, so news starts as false and reports this step alone.
bool RunLinkStep(ShareEngineCore& core, int32_t waitMs) {
    return LinkStep(core).Run(waitMs);
}
