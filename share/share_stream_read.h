// One read of the group's streams (XREAD) from where reading goes on, for the link's
// catch-up and for the reader: what it brings is decoded, and handed to the window (the
// inbox) only when its read turn is still the current one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "share/share_engine_core.h"

struct StreamRead {
    std::optional<LinkFailure> failure;
    std::size_t entries = 0;  // entries the streams gave (0: read up to their end)
    bool held = false;        // nothing read: the window has not taken what came yet, or the
                              // read turn ended (what came is dropped)
    bool news = false;        // something for the window (entries, the status)
};

// REQUIRES: the caller's thread owns connection. blockMs > 0: XREAD BLOCK blockMs.
StreamRead ReadStreams(ShareEngineCore& core, RedisConnection& connection,
                       const ShareSettings& settings, uint64_t turn, int32_t blockMs);
