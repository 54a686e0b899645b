// The link's publishing: what waits in the outbox (or what a server that lost its streams
// gets again) goes out in one pipeline of XADDs; on a server with replicas a WAIT follows
// in the same write, and the batch leaves the outbox only once a replica holds it.
#include <algorithm>

#include "share/share_link.h"

namespace {

// Applied per stream when the outbox is read, so one batch may hold this many entries from each
// stream; a republish batch is cut to it as a whole.
constexpr std::size_t PublishCount = 500;  // entries one pipeline publishes

}  // namespace

bool LinkStep::Publish() {
    std::vector<ShareEntry> batch;
    // A call sends from one source only: the outbox is not read until republish is empty.
    const bool again = !l.republish.empty();
    uint32_t replicaWaitMs = 0;
    {
        // The entries are copied and the lock released before the round trip, so the network wait
        // does not hold up other users of the outbox. Nothing is removed until the replies are in.
        std::lock_guard hold(c.lock);
        replicaWaitMs = c.limits.replicaWaitMs;
        if (again) {
            const std::size_t n = std::min(PublishCount, l.republish.size());
            batch.assign(l.republish.begin(), l.republish.begin() + static_cast<std::ptrdiff_t>(n));
        } else {
            for (std::size_t s = 0; s < ShareStreamCount; ++s) {
                std::vector<ShareEntry> waiting =
                    c.outbox.Sendable(static_cast<ShareStream>(s), PublishCount);
                batch.insert(batch.end(), waiting.begin(), waiting.end());
            }
        }
    }
    if (batch.empty()) {
        return true;
    }
    PrepareToSend(c, batch);
    const std::string length = std::to_string(std::max<int32_t>(l.settings.streamLength, 1));
    std::vector<RedisCommand> commands;
    commands.reserve(batch.size() + 1);
    for (const ShareEntry& e : batch) {
        RedisCommand command{
            "XADD", StreamKey(l.settings.group, StreamOf(e.kind)), "MAXLEN", "~", length, "*"};
        std::vector<std::string> fields = EntryFields(e, l.settings.group);
        command.insert(command.end(), std::make_move_iterator(fields.begin()),
                       std::make_move_iterator(fields.end()));
        commands.push_back(std::move(command));
    }
    const bool waitForReplica = l.replicas > 0;
    if (waitForReplica) {
        commands.push_back({"WAIT", "1", std::to_string(replicaWaitMs)});
    }
    // WAIT may hold its reply back for replicaWaitMs, so the reply timeout is stretched by as
    // much; otherwise a slow replica would look like a dead connection.
    const std::vector<RedisResult> results =
        l.connection.RunPipeline(commands, ReplyTimeoutMs(l.settings) + replicaWaitMs);
    std::optional<LinkFailure> failure;
    std::size_t done = 0;
    // results[i] answers commands[i]. Counting stops at the first error, so done is the length of
    // the leading run the server accepted.
    for (; done < batch.size(); ++done) {
        if (results[done].error) {
            failure = LinkFailure{*results[done].error, "XADD",
                                  StreamKey(l.settings.group, StreamOf(batch[done].kind))};
            break;
        }
    }
    if (waitForReplica && !failure) {
        const RedisResult& waited = results.back();
        if (waited.error) {
            failure = LinkFailure{*waited.error, "WAIT", ""};
        } else if (waited.reply.integer < 1) {
            // A WAIT that runs out of time is not an error reply, it just returns the count
            // reached, so a count of 0 is turned into a failure here.
            failure.emplace();
            failure->error.kind = RedisErrorKind::TryAgain;
            failure->error.text = "no replica holds the entries published after " +
                                  DelayText(replicaWaitMs) + " (WAIT)";
        }
    }
    // What a replica does not hold yet stays in the outbox, to be published again.
    const std::size_t kept = waitForReplica && failure ? 0 : done;
    // With 10 entries and an error at index 4, kept is 4 without replicas and 0 with them.
    // Sequences start at 1, so a 0 left in taken means that stream has nothing to mark.
    uint64_t taken[ShareStreamCount] = {};
    for (std::size_t i = 0; i < kept; ++i) {
        uint64_t& t = taken[static_cast<std::size_t>(StreamOf(batch[i].kind))];
        t = std::max(t, batch[i].sequence);
    }
    if (again) {
        l.republish.erase(l.republish.begin(),
                          l.republish.begin() + static_cast<std::ptrdiff_t>(kept));
    }
    {
        std::lock_guard hold(c.lock);
        for (std::size_t s = 0; s < ShareStreamCount; ++s) {
            if (taken[s] > 0) {
                c.outbox.MarkTaken(static_cast<ShareStream>(s), taken[s]);
            }
        }
        if (!again) {
            c.status.published += kept;
        }
    }
    news = news || kept > 0;
    // Reported only after the kept entries were marked, so that a later call does not send those
    // again.
    if (failure) {
        Failed(*failure);
        return false;
    }
    return true;
}
