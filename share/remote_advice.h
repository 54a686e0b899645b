// The advice of other machines' processes, held locally: one entry per origin, process
// and list, replaced by that process's next Advise, ended by its coordinator's word or
// when its time to live runs out (so a machine that vanished leaves no claim behind). It
// answers, as the local advice does, whether another process advised a given item.
//
// Every operation goes through an index (no scan of what is held): a flood of advice
// from other machines costs a local Test's lookup nothing more than a few hash probes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "share/share_entry.h"

class RemoteAdvice {
  public:
    // At most this many entries are held; past it the one heard longest ago goes.
    static constexpr std::size_t MaxHeld = 4096;

    // Holds an Advise entry from until nowMs + ttlMs, replacing the earlier advice of its
    // origin, process and list.
    void Hold(const ShareEntry& advise, uint64_t nowMs, uint64_t ttlMs);
    // Ends the advice of origin's process in list.
    void End(const std::string& origin, uint32_t processId, ListKind list);
    // Drops the entries whose time ran out by nowMs.
    void Expire(uint64_t nowMs);
    // Whether an entry that has not run out by nowMs matches all of these.
    bool Matches(ListKind list, std::string_view name, std::string_view subject,
                 std::string_view from, uint32_t adviseKey, uint64_t nowMs) const;
    std::size_t Held() const { return claims.size(); }
    // How many of the entries held are origin's (a scan: for the machines' view only).
    std::size_t HeldOf(const std::string& origin) const;
    void Clear();

  private:
    struct Claim {
        ShareEntry advise;
        std::string matchKey;
        uint64_t heardMs;
        uint64_t untilMs;
        uint64_t order;  // when held, in holds: breaks ties in heardMs
    };
    using ClaimMap = std::unordered_map<std::string, Claim>;  // by origin, process and list

    void Drop(ClaimMap::iterator claim);

    ClaimMap claims;
    // What a lookup matches (list, advise key, name, subject, from) -> the claims' keys.
    std::unordered_multimap<std::string, std::string> byMatch;
    // (heardMs, order) and (untilMs, order) -> the claim's key: the oldest, the first to end.
    std::map<std::pair<uint64_t, uint64_t>, std::string> byHeard;
    std::map<std::pair<uint64_t, uint64_t>, std::string> byUntil;
    uint64_t holds = 0;
};
