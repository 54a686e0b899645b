// The reader's step: a connection of its own that waits in XREAD BLOCK for what the
// others publish while the link is up and caught up, so that an entry reaches this
// coordinator as soon as the server has it, whatever the link is doing. What it meets
// goes to the link, which decides what to do (share/link_failure.h).
#include "share/share_stream_read.h"

#include <chrono>

#include "share/share_link.h"

namespace {

constexpr int32_t HeldInboxWaitMs = 20;  // a full inbox is looked at again this often

}  // namespace

bool RunReadStep(ShareEngineCore& c, int32_t waitMs) {
    ShareReaderPart& r = c.reader;
    uint64_t turn = 0;
    {
        std::unique_lock hold(c.lock);
        if (c.stopping || !c.opened) {
            return false;
        }
        if (r.turn != c.readTurn || r.version != c.settingsVersion) {
            // A new turn or new settings, each of which interrupted this connection.
            r.connection.Close();
            r.connection.ClearInterrupt();
            r.turn = c.readTurn;
            r.version = c.settingsVersion;
            r.settings = c.settings;
        }
        if (!c.readerMayRead || c.readFailure) {
            c.wake.wait_for(hold, std::chrono::milliseconds(std::max<int32_t>(waitMs, 0)), [&] {
                return c.stopping || r.turn != c.readTurn || r.version != c.settingsVersion ||
                       (c.readerMayRead && !c.readFailure);
            });
            return false;
        }
        turn = r.turn;
    }
    std::optional<LinkFailure> failure;
    StreamRead read;
    if (!r.connection.IsOpen()) {
        if (std::optional<RedisError> failed = r.connection.Open(WhereToConnect(r.settings))) {
            failure = LinkFailure{*failed, "AUTH", ""};
        }
    }
    if (!failure) {
        read = ReadStreams(c, r.connection, r.settings, turn, std::max<int32_t>(waitMs, 1));
        failure = read.failure;
    }
    if (failure) {
        r.connection.Close();
        {
            std::lock_guard hold(c.lock);
            if (c.readTurn == turn && !c.stopping &&
                failure->error.kind != RedisErrorKind::Interrupted) {
                c.readFailure = std::move(failure);
            }
        }
        c.wake.notify_all();
        return false;
    }
    if (read.held) {
        std::unique_lock hold(c.lock);
        c.wake.wait_for(hold, std::chrono::milliseconds(HeldInboxWaitMs),
                        [&] { return c.stopping || r.turn != c.readTurn; });
    }
    return read.news;
}
