// The network part of ShareEngine: everything it says to the server, on the worker
// thread. See share_engine.h for what one step does.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

#include "share/share_engine_core.h"

namespace {

constexpr std::size_t ReadCount = 1000;    // entries one XREAD takes per stream
constexpr std::size_t PublishCount = 500;  // entries one pipeline publishes
constexpr std::size_t MaxInbox = 100000;   // reading waits while this many wait
constexpr uint32_t FirstRetryMs = 100;
constexpr uint32_t MaxRetryMs = 1000;
constexpr uint64_t EpochCheckMs = 5000;
constexpr std::size_t MaxHeard = 1024;  // origins whose last word is remembered

std::string NewEpoch() {
    std::random_device device;
    std::mt19937_64 random((static_cast<uint64_t>(device()) << 32) ^ device());
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

std::string Where(const ShareSettings& s) {
    return s.host + ":" + std::to_string(s.port);
}

int32_t ReplyTimeoutMs(const ShareSettings& s) {
    return std::max<int32_t>(2000, 2 * s.connectTimeoutMs);
}

class LinkStep {
  public:
    explicit LinkStep(ShareEngineCore& core) : c(core), l(core.link) {}

    bool Run(int32_t waitMs);

  private:
    // Each returns false when the link went or was refused (then handled).
    bool Connect();
    bool Handshake();
    bool CheckEpoch();
    bool CheckStreams();
    bool Publish();
    bool Read(int32_t blockMs);
    void TakeStream(ShareStream stream, const RespReply& entries, std::size_t& skipped);

    bool Failed(const RedisError& error, const char* doing);
    void LinkLost(const std::string& why);
    void Stop(ShareLinkState state, const std::string& why);
    void StreamsLost(const std::string& why);
    void SetStatus(ShareLinkState state, std::string problem);
    void Wait(int32_t ms);
    uint64_t Now() const { return c.clock(); }
    std::size_t OthersHeard(uint64_t now) const;

    ShareEngineCore& c;
    ShareLinkPart& l;
    bool news = false;
};

void LinkStep::SetStatus(ShareLinkState state, std::string problem) {
    std::lock_guard hold(c.lock);
    if (c.status.state != state || c.status.problem != problem) {
        news = true;
    }
    c.status.state = state;
    c.status.problem = std::move(problem);
}

void LinkStep::Wait(int32_t ms) {
    if (ms <= 0) {
        return;
    }
    std::unique_lock hold(c.lock);
    const uint64_t version = c.settingsVersion;
    c.wake.wait_for(hold, std::chrono::milliseconds(ms),
                    [&] { return c.stopping || c.settingsVersion != version; });
}

void LinkStep::LinkLost(const std::string& why) {
    l.connection.Close();
    l.caughtUp = false;
    l.retryDelayMs = l.retryDelayMs == 0 ? FirstRetryMs : std::min(MaxRetryMs, l.retryDelayMs * 2);
    l.retryAtMs = Now() + l.retryDelayMs;
    if (!l.outageSaid) {
        l.outageSaid = true;
        std::lock_guard hold(c.lock);
        const std::size_t waiting = c.outbox.WaitingCount();
        c.Say("Sharing: " +
              (l.everConnected ? "the link to " + Where(l.settings) + " went"
                               : "cannot reach " + Where(l.settings)) +
              " (" + why + "); trying again, " + std::to_string(waiting) +
              (waiting == 1 ? " entry waits" : " entries wait") + " in the outbox");
        news = true;
    }
    SetStatus(ShareLinkState::Connecting, why);
}

void LinkStep::Stop(ShareLinkState state, const std::string& why) {
    l.connection.Close();
    l.caughtUp = false;
    l.stopped = true;
    {
        std::lock_guard hold(c.lock);
        c.Say("Sharing: stopped: " + why + "; it starts again when the settings change");
    }
    SetStatus(state, why);
    news = true;
}

bool LinkStep::Failed(const RedisError& error, const char* doing) {
    if (error.kind == RedisErrorKind::TryAgain) {
        LinkLost(error.text);
    } else {
        Stop(ShareLinkState::Refused,
             std::string("the server refused ") + doing + ": " + error.text);
    }
    return false;
}

void LinkStep::StreamsLost(const std::string& why) {
    for (std::string& id : l.ids) {
        id = "0-0";
    }
    l.caughtUp = false;
    std::size_t count = 0;
    {
        std::lock_guard hold(c.lock);
        l.republish.clear();
        for (std::size_t s = 0; s < ShareStreamCount; ++s) {
            std::vector<ShareEntry> kept = c.outbox.Retained(static_cast<ShareStream>(s));
            l.republish.insert(l.republish.end(), kept.begin(), kept.end());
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

bool LinkStep::Connect() {
    RedisEndpoint endpoint;
    endpoint.host = l.settings.host;
    endpoint.port = l.settings.port;
    endpoint.user = l.settings.user;
    endpoint.password = l.settings.password;
    endpoint.connectTimeoutMs = std::max<int32_t>(l.settings.connectTimeoutMs, 1);
    endpoint.replyTimeoutMs = ReplyTimeoutMs(l.settings);
    if (std::optional<RedisError> failed = l.connection.Open(endpoint)) {
        return Failed(*failed, "the login");
    }
    if (!Handshake()) {
        return false;
    }
    l.retryDelayMs = 0;
    l.outageSaid = false;
    {
        std::lock_guard hold(c.lock);
        c.Say("Sharing: connected to " + Where(l.settings) +
              (l.settings.user.empty() ? "" : " as " + l.settings.user) + ", group " +
              l.settings.group);
    }
    l.everConnected = true;
    news = true;
    return true;
}

bool LinkStep::Handshake() {
    return CheckEpoch() && CheckStreams();
}

// The epoch key names the life of the group's streams on this server: a server that lost
// them (restarted without its data, flushed) has no key or another one.
bool LinkStep::CheckEpoch() {
    const std::string key = EpochKey(l.settings.group);
    std::vector<RedisResult> r =
        l.connection.RunPipeline({{"SET", key, NewEpoch(), "NX"}, {"GET", key}});
    for (const RedisResult& result : r) {
        if (result.error) {
            return Failed(*result.error, "the epoch key");
        }
    }
    l.nextEpochCheckMs = Now() + EpochCheckMs;
    const std::string epoch = r[1].reply.text;
    if (epoch == l.epoch) {
        return true;
    }
    const bool hadOne = !l.epoch.empty();
    l.epoch = epoch;
    if (hadOne) {
        StreamsLost("the server lost the group's streams (its epoch changed)");
    } else {
        std::lock_guard hold(c.lock);
        RemoteItem item;
        item.kind = RemoteItem::Kind::Streams;
        item.epoch = epoch;
        item.group = l.settings.group;
        c.inbox.push_back(std::move(item));
    }
    return true;
}

// A stream that ends before where reading goes on lost its newest entries (a server
// restarted from an older snapshot); one that starts after it was trimmed past it.
bool LinkStep::CheckStreams() {
    std::vector<RedisCommand> commands;
    for (std::size_t s = 0; s < ShareStreamCount; ++s) {
        commands.push_back(
            {"XINFO", "STREAM", StreamKey(l.settings.group, static_cast<ShareStream>(s))});
    }
    std::vector<RedisResult> r = l.connection.RunPipeline(commands);
    bool wentBack = false;
    for (std::size_t s = 0; s < ShareStreamCount; ++s) {
        if (r[s].error) {
            if (r[s].error->kind == RedisErrorKind::TryAgain) {
                return Failed(*r[s].error, "XINFO");
            }
            // No such key (or no XINFO): the stream is empty, or cannot be checked.
            if (r[s].error->text.find("no such key") != std::string::npos && l.ids[s] != "0-0") {
                wentBack = true;
            }
            continue;
        }
        std::string last;
        std::string first;
        const RespReply& info = r[s].reply;
        for (std::size_t i = 0; i + 1 < info.elements.size(); i += 2) {
            const RespReply& value = info.elements[i + 1];
            if (info.elements[i].text == "last-generated-id") {
                last = value.text;
            } else if (info.elements[i].text == "first-entry" && value.IsArray() &&
                       !value.elements.empty()) {
                first = value.elements[0].text;
            }
        }
        if (ValidStreamId(last) && CompareStreamIds(last, l.ids[s]) < 0) {
            wentBack = true;
        } else if (ValidStreamId(first) && l.ids[s] != "0-0" &&
                   CompareStreamIds(first, l.ids[s]) > 0) {
            // The last entry read here is gone: trimming, which takes the oldest first,
            // took it and maybe some that came after it.
            std::lock_guard hold(c.lock);
            c.Say("Sharing: the stream " +
                  StreamKey(l.settings.group, static_cast<ShareStream>(s)) +
                  " was trimmed past the last entry read here (entries may have been missed); "
                  "going on from the oldest it holds");
        }
    }
    if (wentBack) {
        StreamsLost("the server's streams end before what was read here (they lost entries)");
    }
    return true;
}

std::size_t LinkStep::OthersHeard(uint64_t now) const {
    std::size_t n = 0;
    for (const auto& [origin, when] : l.heard) {
        if (now - when <= ShareEngine::OthersLatelyMs) {
            ++n;
        }
    }
    return n;
}

void LinkStep::TakeStream(ShareStream stream, const RespReply& entries, std::size_t& skipped) {
    std::string& position = l.ids[static_cast<std::size_t>(stream)];
    const uint64_t now = Now();
    std::vector<RemoteItem> items;
    for (const RespReply& e : entries.elements) {
        if (!e.IsArray() || e.elements.size() != 2 || !e.elements[0].IsText() ||
            !ValidStreamId(e.elements[0].text) ||
            CompareStreamIds(e.elements[0].text, position) <= 0) {
            ++skipped;
            continue;
        }
        position = e.elements[0].text;
        RemoteItem item;
        item.stream = stream;
        item.id = position;
        ShareEntry entry;
        const EntryDecode decoded = DecodeEntryFields(e.elements[1], l.settings.group, entry);
        if (decoded != EntryDecode::Ok || StreamOf(entry.kind) != stream) {
            // A kind of a later coordinator is no fault: it is passed over unsaid.
            skipped += decoded == EntryDecode::UnknownKind ? 0 : 1;
            item.kind = RemoteItem::Kind::Passed;
        } else if (entry.origin == c.origin) {
            // Our own entry read back settles nothing (only the server's reply does); one
            // we never sent is another coordinator's that uses our origin id.
            TakeOwnEntry(c, stream, entry);
            item.kind = RemoteItem::Kind::Passed;
        } else {
            l.heard[entry.origin] = now;
            if (l.heard.size() > MaxHeard) {
                l.heard.erase(std::min_element(
                    l.heard.begin(), l.heard.end(),
                    [](const auto& a, const auto& b) { return a.second < b.second; }));
            }
            item.entry = std::move(entry);
        }
        items.push_back(std::move(item));
    }
    std::lock_guard hold(c.lock);
    for (RemoteItem& item : items) {
        c.inbox.push_back(std::move(item));
    }
    news = news || !items.empty();
}

bool LinkStep::Read(int32_t blockMs) {
    {
        std::lock_guard hold(c.lock);
        if (c.inbox.size() >= MaxInbox) {
            return true;  // the window has not taken what came; wait for it
        }
    }
    RedisCommand command{"XREAD", "COUNT", std::to_string(ReadCount)};
    if (blockMs > 0) {
        command.push_back("BLOCK");
        command.push_back(std::to_string(blockMs));
    }
    command.push_back("STREAMS");
    for (std::size_t s = 0; s < ShareStreamCount; ++s) {
        command.push_back(StreamKey(l.settings.group, static_cast<ShareStream>(s)));
    }
    for (const std::string& id : l.ids) {
        command.push_back(id);
    }
    RedisResult r = l.connection.Run(command, ReplyTimeoutMs(l.settings) + std::max(blockMs, 0));
    if (r.error) {
        return Failed(*r.error, "XREAD");
    }
    std::size_t skipped = 0;
    std::size_t read = 0;
    if (r.reply.IsArray()) {
        for (const RespReply& s : r.reply.elements) {
            if (!s.IsArray() || s.elements.size() != 2 || !s.elements[1].IsArray()) {
                continue;
            }
            for (std::size_t i = 0; i < ShareStreamCount; ++i) {
                const ShareStream stream = static_cast<ShareStream>(i);
                if (s.elements[0].text == StreamKey(l.settings.group, stream)) {
                    read += s.elements[1].elements.size();
                    TakeStream(stream, s.elements[1], skipped);
                }
            }
        }
    }
    if (read == 0 && !l.caughtUp) {
        l.caughtUp = true;
        news = true;
    }
    const uint64_t now = Now();
    std::lock_guard hold(c.lock);
    if (skipped > 0) {
        c.status.skipped += skipped;
        c.Say("Sharing: skipped " + std::to_string(skipped) +
              (skipped == 1 ? " entry" : " entries") +
              " of the streams (malformed, too large or of another group)");
        news = true;
    }
    const std::size_t others = OthersHeard(now);
    if (c.status.othersHeardLately != others) {
        c.status.othersHeardLately = others;
        news = true;
    }
    return true;
}

bool LinkStep::Publish() {
    std::vector<ShareEntry> batch;
    const bool again = !l.republish.empty();
    if (again) {
        const std::size_t n = std::min(PublishCount, l.republish.size());
        batch.assign(l.republish.begin(), l.republish.begin() + static_cast<std::ptrdiff_t>(n));
    } else {
        std::lock_guard hold(c.lock);
        for (std::size_t s = 0; s < ShareStreamCount; ++s) {
            std::vector<ShareEntry> waiting =
                c.outbox.Sendable(static_cast<ShareStream>(s), PublishCount);
            batch.insert(batch.end(), waiting.begin(), waiting.end());
        }
    }
    if (batch.empty()) {
        return true;
    }
    PrepareToSend(c, batch);
    const std::string length = std::to_string(std::max<int32_t>(l.settings.streamLength, 1));
    std::vector<RedisCommand> commands;
    commands.reserve(batch.size());
    for (const ShareEntry& e : batch) {
        RedisCommand command{
            "XADD", StreamKey(l.settings.group, StreamOf(e.kind)), "MAXLEN", "~", length, "*"};
        std::vector<std::string> fields = EntryFields(e, l.settings.group);
        command.insert(command.end(), std::make_move_iterator(fields.begin()),
                       std::make_move_iterator(fields.end()));
        commands.push_back(std::move(command));
    }
    std::vector<RedisResult> results = l.connection.RunPipeline(commands);
    uint64_t taken[ShareStreamCount] = {};
    std::size_t done = 0;
    const RedisError* failure = nullptr;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (results[i].error) {
            failure = &*results[i].error;
            break;
        }
        const ShareEntry& e = batch[i];
        uint64_t& t = taken[static_cast<std::size_t>(StreamOf(e.kind))];
        t = std::max(t, e.sequence);
        ++done;
    }
    if (again) {
        l.republish.erase(l.republish.begin(),
                          l.republish.begin() + static_cast<std::ptrdiff_t>(done));
    }
    {
        std::lock_guard hold(c.lock);
        for (std::size_t s = 0; s < ShareStreamCount; ++s) {
            if (taken[s] > 0) {
                c.outbox.MarkTaken(static_cast<ShareStream>(s), taken[s]);
            }
        }
        if (!again) {
            c.status.published += done;
        }
    }
    news = news || done > 0;
    if (failure != nullptr) {
        RedisError error = *failure;
        return Failed(error, "XADD");
    }
    return true;
}

bool LinkStep::Run(int32_t waitMs) {
    uint64_t version = 0;
    {
        std::lock_guard hold(c.lock);
        if (c.stopping || !c.opened) {
            return false;
        }
        version = c.settingsVersion;
        if (version != l.version) {
            const bool groupChanged = l.version != 0 && c.settings.group != l.settings.group;
            l.connection.Close();
            l.version = version;
            l.settings = c.settings;
            l.stopped = false;
            l.caughtUp = false;
            l.outageSaid = false;
            l.retryAtMs = 0;
            l.retryDelayMs = 0;
            l.republish.clear();
            if (l.epoch.empty() && l.ids[0].empty()) {
                for (std::size_t s = 0; s < ShareStreamCount; ++s) {
                    l.ids[s] = c.startIds[s];
                }
                l.epoch = c.startEpoch;
            }
            if (groupChanged) {
                // Another group: its streams are read from their start.
                for (std::string& id : l.ids) {
                    id = "0-0";
                }
                l.epoch.clear();
                RemoteItem item;
                item.kind = RemoteItem::Kind::Streams;
                item.group = l.settings.group;
                item.fromStart = true;
                c.inbox.push_back(std::move(item));
            }
        } else {
            // Settings that do not change the link (lengths, times) apply at once.
            l.settings.streamLength = c.settings.streamLength;
            l.settings.adviceTtlSeconds = c.settings.adviceTtlSeconds;
            l.settings.connectTimeoutMs = c.settings.connectTimeoutMs;
        }
    }
    if (!l.stopped) {
        if (l.settings.host.empty()) {
            Stop(ShareLinkState::Unusable, "no server is set");
        } else if (!ValidGroupName(l.settings.group)) {
            Stop(ShareLinkState::Unusable,
                 "the group name must be 1 to 64 letters, digits, '-', '_' or '.'");
        } else if (l.settings.port == 0) {
            Stop(ShareLinkState::Unusable, "no port is set");
        }
    }
    SaveStateAsked(c);
    if (l.stopped) {
        Wait(waitMs);
        return news;
    }
    if (!l.connection.IsOpen()) {
        const uint64_t now = Now();
        if (now < l.retryAtMs) {
            Wait(static_cast<int32_t>(std::min<uint64_t>(l.retryAtMs - now, waitMs)));
            return news;
        }
        if (!Connect()) {
            return news;
        }
    } else if (Now() >= l.nextEpochCheckMs) {
        // Now and then: the epoch key, and the streams themselves (one deleted or cut
        // back while the epoch key stayed).
        if (!CheckEpoch() || !CheckStreams()) {
            return news;
        }
    }
    if (!l.caughtUp) {
        // Read up to the end first: our own entries found there settle what the server
        // took before the link went, so that nothing is published twice.
        Read(0);
        if (l.caughtUp) {
            SetStatus(ShareLinkState::Connected, "");
        }
        return news;
    }
    if (!Publish()) {
        return news;
    }
    bool idle = false;
    {
        std::lock_guard hold(c.lock);
        idle = l.republish.empty() && c.outbox.WaitingCount() == 0;
    }
    Read(idle ? waitMs : 0);
    return news;
}

}  // namespace

bool RunLinkStep(ShareEngineCore& core, int32_t waitMs) {
    return LinkStep(core).Run(waitMs);
}
