// The link's connect and the server's checks: the login, the epoch of the group's
// streams, the server's replicas, and whether the streams lost what was read here.
#include <cstdio>
#include <random>

#include "share/share_link.h"
#include "share/share_stream_read.h"

namespace {

constexpr uint64_t ServerCheckMs = 5000;

std::string NewEpoch() {
    std::random_device device;
    std::mt19937_64 random((static_cast<uint64_t>(device()) << 32) ^ device());
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(random()));
    return text;
}

}  // namespace

RedisEndpoint WhereToConnect(const ShareSettings& s) {
    RedisEndpoint endpoint;
    endpoint.host = s.host;
    endpoint.port = s.port;
    endpoint.user = s.user;
    endpoint.password = s.password;
    endpoint.connectTimeoutMs = std::max<int32_t>(s.connectTimeoutMs, 1);
    endpoint.replyTimeoutMs = ReplyTimeoutMs(s);
    endpoint.tls = s.tls;
    endpoint.tlsOptions = TlsOptionsOf(s);
    return endpoint;
}

bool LinkStep::Connect() {
    ShareNode node;
    if (std::optional<RedisError> failed =
            l.finder->Open(l.connection, WhereToConnect(l.settings), node)) {
        Failed(LinkFailure{*failed, "AUTH", ""});
        return false;
    }
    const ShareNode before = l.node;
    l.node = node;
    {
        std::lock_guard hold(c.lock);
        c.readAt = node.address;
    }
    if (!CheckServer() || !CheckStreams()) {
        return false;
    }
    if (IsAnotherMaster(before, node)) {
        MasterChanged(before);
    }
    l.outageSaid = false;
    l.refused = false;
    l.refusal.clear();
    Say("Sharing: connected to " +
        (l.finder->ThroughSentinels()
             ? "the master " + l.settings.masterName + " at " + node.address
             : WhereText(l.settings)) +
        (l.settings.tls ? " over TLS" : "") +
        (l.settings.user.empty() ? "" : " as " + l.settings.user) + ", group " + l.settings.group +
        (l.replicas > 0 ? ", entries kept once a replica holds them" : ""));
    l.everConnected = true;
    return true;
}

// The epoch key names the life of the group's streams on this server: a server that lost
// them (restarted without its data, flushed) has no key or another one. ROLE says whether
// the server has replicas, whose WAIT then settles what is published.
bool LinkStep::CheckServer() {
    const std::string key = EpochKey(l.settings.group);
    std::vector<RedisResult> r =
        l.connection.RunPipeline({{"SET", key, NewEpoch(), "NX"}, {"GET", key}, {"ROLE"}});
    for (std::size_t i = 0; i < 2; ++i) {
        if (r[i].error) {
            Failed(LinkFailure{*r[i].error, i == 0 ? "SET" : "GET", key});
            return false;
        }
    }
    l.nextEpochCheckMs = Now() + ServerCheckMs;
    if (r[2].error) {
        if (r[2].error->kind != RedisErrorKind::Refused) {
            Failed(LinkFailure{*r[2].error, "ROLE", ""});
            return false;
        }
        l.replicas = 0;
        SayOnce("acl role",
                "the server's ACL lacks the command role (+role): its replicas are not known, "
                "so an entry counts as kept once the server took it, even where a replica "
                "does not hold it yet");
    } else {
        const RespReply& role = r[2].reply;
        l.replicas = role.IsArray() && role.elements.size() >= 3 &&
                             role.elements[0].text == "master" && role.elements[2].IsArray()
                         ? role.elements[2].elements.size()
                         : 0;
    }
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
    std::string ids[ShareStreamCount];
    {
        std::lock_guard hold(c.lock);
        for (std::size_t s = 0; s < ShareStreamCount; ++s) {
            ids[s] = c.readIds[s];
        }
    }
    std::vector<RedisResult> r = l.connection.RunPipeline(commands);
    bool wentBack = false;
    for (std::size_t s = 0; s < ShareStreamCount; ++s) {
        const std::string key = StreamKey(l.settings.group, static_cast<ShareStream>(s));
        if (r[s].error) {
            const RedisError& error = *r[s].error;
            if (error.kind == RedisErrorKind::Refused) {
                SayOnce("acl xinfo|stream",
                        "the server's ACL lacks the command xinfo|stream (+xinfo|stream): the "
                        "check that the server lost entries of the streams is off");
                continue;
            }
            if (error.fromServer && error.text.find("no such key") != std::string::npos) {
                // No stream yet: an empty one, unless entries were read from it.
                wentBack = wentBack || ids[s] != "0-0";
                continue;
            }
            Failed(LinkFailure{error, "XINFO STREAM", key});
            return false;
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
        if (ValidStreamId(last) && CompareStreamIds(last, ids[s]) < 0) {
            wentBack = true;
        } else if (ValidStreamId(first) && ids[s] != "0-0" && CompareStreamIds(first, ids[s]) > 0) {
            // The last entry read here is gone: trimming, which takes the oldest first,
            // took it and maybe some that came after it.
            Say("Sharing: the stream " + key +
                " was trimmed past the last entry read here (entries may have been missed); "
                "going on from the oldest it holds");
        }
    }
    if (wentBack) {
        StreamsLost("the server's streams end before what was read here (they lost entries)");
    }
    return true;
}

// Reads up to the end before publishing: the window gets what the others published while
// the link was away, and an entry under our origin that we never sent is found before
// more go out. Then the reader takes over.
bool LinkStep::CatchUp() {
    uint64_t turn = 0;
    {
        std::lock_guard hold(c.lock);
        turn = c.readTurn;
    }
    const StreamRead read = ReadStreams(c, l.connection, l.settings, turn, 0);
    news = news || read.news;
    if (read.failure) {
        Failed(*read.failure);
        return false;
    }
    if (read.entries == 0 && !read.held) {
        l.caughtUp = true;
        {
            std::lock_guard hold(c.lock);
            if (c.readTurn == turn) {
                c.readerMayRead = true;
            }
        }
        c.wake.notify_all();
        SetStatus(ShareLinkState::Connected, "");
    }
    return true;
}

bool LinkStep::FollowSentinels() {
    if (!l.finder->NamedElsewhere(WhereToConnect(l.settings), l.node)) {
        return true;
    }
    LinkFailure moved;
    moved.error = RedisError{RedisErrorKind::TryAgain,
                             "the sentinels name another master than " + l.node.address, false};
    Failed(moved);
    return false;
}

// A failover: what the old master had not confirmed (a replica did not hold it) is still
// in the outbox and goes out again by itself. The new master may lack the old one's last
// entries and number its own from another clock, so where reading went on means nothing
// there: the streams are read again from their start (unless the check of the streams
// did so already), and what was applied already is skipped by origin and sequence.
void LinkStep::MasterChanged(const ShareNode& before) {
    bool fromStart = false;
    {
        std::lock_guard hold(c.lock);
        for (const std::string& id : c.readIds) {
            fromStart = fromStart || id != "0-0";
        }
    }
    Say("Sharing: the master is now " + l.node.address + " (it was " + before.address +
        "); what it has not confirmed goes out again" +
        (fromStart ? ", and its streams are read again from their start" : ""));
    if (!fromStart) {
        return;
    }
    l.caughtUp = false;
    HoldReader();
    std::lock_guard hold(c.lock);
    for (std::string& id : c.readIds) {
        id = "0-0";
    }
    RemoteItem item;
    item.kind = RemoteItem::Kind::Streams;
    item.epoch = l.epoch;
    item.group = l.settings.group;
    item.fromStart = true;
    c.inbox.push_back(std::move(item));
}

// The highest sequence of this coordinator's own entries that the server's stream still
// holds, looking back from its end over at most LookBackPages pages; 0 when none was
// found there or the server would not say (then everything kept goes out again).
uint64_t LinkStep::OwnNewestOnServer(ShareStream stream, const std::string& origin) {
    constexpr std::size_t PageEntries = 500;
    constexpr int LookBackPages = 20;
    const std::string key = StreamKey(l.settings.group, stream);
    std::string end = "+";
    for (int page = 0; page < LookBackPages; ++page) {
        const RedisResult r =
            l.connection.Run({"XREVRANGE", key, end, "-", "COUNT", std::to_string(PageEntries)});
        if (r.error || !r.reply.IsArray() || r.reply.elements.empty()) {
            return 0;
        }
        for (const RespReply& e : r.reply.elements) {
            if (!e.IsArray() || e.elements.size() != 2 || !e.elements[0].IsText()) {
                continue;
            }
            end = "(" + e.elements[0].text;
            ShareEntry entry;
            if (DecodeEntryFields(e.elements[1], l.settings.group, entry) == EntryDecode::Ok &&
                entry.origin == origin) {
                return entry.sequence;
            }
        }
        if (r.reply.elements.size() < PageEntries) {
            return 0;
        }
    }
    return 0;
}
