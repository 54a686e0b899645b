// ItemInfo: what a peer knows of one article while it checks it, in its own memory. The
// subject and poster are handles of the peer's own string table, which are wider than the
// 32-bit slots of the wire block; WireInfo turns it into the 48 bytes that travel, and
// WireItem into the texts and block that the client sends.
#pragma once

#include <cstdint>

#include "dupes/string_manager.h"
#include "protocol/records.h"
#include "protocol/request_item.h"

struct ItemInfo {
    InternedStr subject = nullptr;  // the article's subject, or none
    InternedStr from = nullptr;     // the poster, NaString when not given, or none
    uint32_t adviseKey = 0;         // must also match for two Advises to name one item
    int32_t lines = -1;             // the line count; -1 when not given
    uint8_t opaque1[20] = {};       // the peer's own bytes, carried unchanged
    uint8_t opaque2[4] = {};
    uint8_t opaque3[8] = {};
};

// The wire block of the info. The two handle slots are sent as 0: a handle means nothing
// outside this process, and the coordinator replaces both with its own.
DupeInfo WireInfo(const ItemInfo& info);

// The info as the client sends it: the texts of its handles (empty for none) and its
// wire block. The texts stay valid while the handles do.
RequestItem WireItem(const ItemInfo& info);
