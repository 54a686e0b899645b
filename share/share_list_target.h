// Where the entries of other coordinators land: the duplicate lists. The engine calls it
// on the window's thread only, in stream order, once per entry (never for its own).
#pragma once

#include <cstdint>
#include <string_view>

#include "protocol/records.h"

class ShareListTarget {
  public:
    virtual ~ShareListTarget() = default;
    // Another coordinator added text (a subject or a file name) with its poster and
    // line count (-1: not given): store it or renew it, as a local Add does.
    virtual void AddShared(ListKind list, std::string_view text, std::string_view poster,
                           int32_t lines) = 0;
    // Another coordinator's Test renewed the stamp of the entry matching these: renew it
    // here too when it is held, as a local Test with renewal does.
    virtual void RenewShared(ListKind list, std::string_view text, std::string_view poster,
                             int32_t lines) = 0;
    // Another coordinator's viewer deleted the entry with exactly this text, poster and
    // line count and asked every machine to forget it: remove it here too when it is held
    // (as a Delete in the viewer does). A target that keeps no list passes it over.
    virtual void ForgetShared(ListKind, std::string_view, std::string_view, int32_t) {}
    // Called once after a batch in which anything was added or renewed (the string table
    // may sweep then, as after a request).
    virtual void AppliedBatch() {}
};
