// The reader's step: a connection of its own that waits in XREAD BLOCK for what the
// others publish while the link is up and caught up, so that an entry reaches this
// coordinator as soon as the server has it, whatever the link is doing. What it meets
// goes to the link, which decides what to do (share/link_failure.h).
#include "share/share_stream_read.h"

#include <charconv>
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
        // Where the link connected: the one server, or the master the sentinels named.
        RedisEndpoint endpoint = WhereToConnect(r.settings);
        {
            std::lock_guard hold(c.lock);
            const std::size_t colon = c.readAt.rfind(':');
            uint16_t port = 0;
            if (colon != std::string::npos &&
                std::from_chars(c.readAt.data() + colon + 1, c.readAt.data() + c.readAt.size(),
                                port)
                        .ec == std::errc() &&
                port != 0) {
                endpoint.host = c.readAt.substr(0, colon);
                endpoint.port = port;
            }
        }
        if (std::optional<RedisError> failed = r.connection.Open(endpoint)) {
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
