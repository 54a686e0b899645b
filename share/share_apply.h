// Applying what the sharing engine's network part read, on the window's thread, one item
// at a time in stream order (ShareEngine::ApplyRemote calls it in slices): the others'
// Adds, renewals and Forgets to the lists, their advice to the remote advice, the stream
// positions and the seen origins to the state. An entry is applied unless its origin's
// sequence was applied already, or jumps further ahead than its streams could hold (see
// share_engine.h), or is one read again for a list that is kept.
#pragma once

#include <cstdint>

#include "share/share_engine_core.h"

void ApplyItem(ShareEngineCore& c, const RemoteItem& item, ShareListTarget& target, uint64_t now,
               uint64_t ttlMs, bool notes, ShareApplyResult& result);
