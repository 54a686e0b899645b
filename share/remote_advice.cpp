/*
 * Keeps claims in one table by holder and finds them through three indexes: by what they match, by
 * when they were heard and by when they end. Hold and Drop are where single claims enter and
 * leave, and they must change the table and all three indexes together. Times come from the caller
 * and must be of one clock.
 */
#include "share/remote_advice.h"

namespace {

// Each part with its length in front, so that no two different claims share a key.
void AddPart(std::string& key, std::string_view part) {
    // The parts "a", "bc" give "1:a2:bc", while "ab", "c" give "2:ab1:c"; joined bare, both would
    // be "abc".
    key += std::to_string(part.size());
    key += ':';
    key += part;
}

std::string HolderKey(std::string_view origin, uint32_t processId, ListKind list) {
    std::string key;
    AddPart(key, origin);
    AddPart(key, std::to_string(processId));
    AddPart(key, list == ListKind::File ? "f" : "s");
    return key;
}

std::string MatchKey(ListKind list, std::string_view name, std::string_view subject,
                     std::string_view from, uint32_t adviseKey) {
    std::string key;
    AddPart(key, list == ListKind::File ? "f" : "s");
    AddPart(key, std::to_string(adviseKey));
    AddPart(key, name);
    AddPart(key, subject);
    AddPart(key, from);
    return key;
}

}  // namespace

void RemoteAdvice::Drop(ClaimMap::iterator claim) {
    const Claim& c = claim->second;
    // Several holders may advise the same item and so share a match key; only the index entry that
    // names this claim goes.
    auto [first, last] = byMatch.equal_range(c.matchKey);
    for (auto it = first; it != last; ++it) {
        if (it->second == claim->first) {
            byMatch.erase(it);
            break;
        }
    }
    byHeard.erase({c.heardMs, c.order});
    byUntil.erase({c.untilMs, c.order});
    // Last, because c refers into the claim and the index keys are made from it.
    claims.erase(claim);
}

void RemoteAdvice::Hold(const ShareEntry& advise, uint64_t nowMs, uint64_t ttlMs) {
    std::string key = HolderKey(advise.origin, advise.processId, advise.list);
    // A holder's new advice takes the place of its old one, so a full table evicts another holder
    // only for a newcomer.
    if (auto held = claims.find(key); held != claims.end()) {
        Drop(held);
    } else if (claims.size() >= MaxHeld && !byHeard.empty()) {
        Drop(claims.find(byHeard.begin()->second));
    }
    // The growing order number keeps claims of the same millisecond apart in the two maps, where
    // equal keys would lose one.
    Claim claim{advise,
                MatchKey(advise.list, advise.text, advise.subject, advise.poster, advise.adviseKey),
                nowMs, nowMs + ttlMs, ++holds};
    byMatch.emplace(claim.matchKey, key);
    byHeard.emplace(std::make_pair(claim.heardMs, claim.order), key);
    byUntil.emplace(std::make_pair(claim.untilMs, claim.order), key);
    // The key is moved only here, after the indexes have taken their copies.
    claims.emplace(std::move(key), std::move(claim));
}

void RemoteAdvice::End(const std::string& origin, uint32_t processId, ListKind list) {
    if (auto held = claims.find(HolderKey(origin, processId, list)); held != claims.end()) {
        Drop(held);
    }
}

void RemoteAdvice::Expire(uint64_t nowMs) {
    // The map is sorted by end time, so the first claim still running ends the loop.
    while (!byUntil.empty() && byUntil.begin()->first.first <= nowMs) {
        Drop(claims.find(byUntil.begin()->second));
    }
}

bool RemoteAdvice::Matches(ListKind list, std::string_view name, std::string_view subject,
                           std::string_view from, uint32_t adviseKey, uint64_t nowMs) const {
    auto [first, last] = byMatch.equal_range(MatchKey(list, name, subject, from, adviseKey));
    for (auto it = first; it != last; ++it) {
        auto claim = claims.find(it->second);
        // Claims stay held until the next Expire, so the time is checked here too. One with
        // untilMs 5000 no longer counts at 5000, just as Expire sees it.
        if (claim != claims.end() && claim->second.untilMs > nowMs) {
            return true;
        }
    }
    return false;
}

void RemoteAdvice::Clear() {
    claims.clear();
    byMatch.clear();
    byHeard.clear();
    byUntil.clear();
}

std::size_t RemoteAdvice::HeldOf(const std::string& origin) const {
    std::size_t n = 0;
    for (const auto& [key, claim] : claims) {
        n += claim.advise.origin == origin ? 1 : 0;
    }
    return n;
}
