/*
 * Builds the outgoing form of an ItemInfo: WireInfo starts from a zeroed block, so any field it
 * does not copy goes out as 0.
 */
#include "dupes/item_info.h"

#include <cstring>

DupeInfo WireInfo(const ItemInfo& info) {
    DupeInfo wire{};
    std::memcpy(wire.opaque1, info.opaque1, sizeof wire.opaque1);
    wire.adviseKey = info.adviseKey;
    std::memcpy(wire.opaque2, info.opaque2, sizeof wire.opaque2);
    wire.lines = info.lines;
    std::memcpy(wire.opaque3, info.opaque3, sizeof wire.opaque3);
    return wire;
}

RequestItem WireItem(const ItemInfo& info) {
    RequestItem item;
    // A string_view must not be made from a null pointer, so none becomes an empty text.
    item.subject = info.subject != nullptr ? std::string_view(info.subject) : std::string_view();
    item.from = info.from != nullptr ? std::string_view(info.from) : std::string_view();
    item.info = WireInfo(info);
    return item;
}
