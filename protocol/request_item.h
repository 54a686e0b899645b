// RequestItem: the item of one Add, Advise or Test request as the client sends it. The
// subject and poster are plain texts, each cut after 255 characters on the wire; the info
// block travels as it is, except its two handle slots, which are always sent as 0.
#pragma once

#include <string_view>

#include "protocol/records.h"

struct RequestItem {
    std::string_view subject;  // the article's subject; empty when none
    std::string_view from;     // the poster; empty when none
    DupeInfo info{};
};
