#include "share/remote_advice.h"

#include <algorithm>

void RemoteAdvice::Hold(const ShareEntry& advise, uint64_t nowMs, uint64_t ttlMs) {
    const Claim entry{advise, nowMs, nowMs + ttlMs};
    for (Claim& h : held) {
        if (h.advise.origin == advise.origin && h.advise.processId == advise.processId &&
            h.advise.list == advise.list) {
            h = entry;
            return;
        }
    }
    if (held.size() >= MaxHeld) {
        held.erase(std::min_element(held.begin(), held.end(), [](const Claim& a, const Claim& b) {
            return a.heardMs < b.heardMs;
        }));
    }
    held.push_back(entry);
}

void RemoteAdvice::End(const std::string& origin, uint32_t processId, ListKind list) {
    std::erase_if(held, [&](const Claim& h) {
        return h.advise.origin == origin && h.advise.processId == processId &&
               h.advise.list == list;
    });
}

void RemoteAdvice::Expire(uint64_t nowMs) {
    std::erase_if(held, [&](const Claim& h) { return h.untilMs <= nowMs; });
}

bool RemoteAdvice::Matches(ListKind list, std::string_view name, std::string_view subject,
                           std::string_view from, uint32_t adviseKey, uint64_t nowMs) const {
    return std::any_of(held.begin(), held.end(), [&](const Claim& h) {
        const ShareEntry& a = h.advise;
        return h.untilMs > nowMs && a.list == list && a.adviseKey == adviseKey && a.text == name &&
               a.subject == subject && a.poster == from;
    });
}

std::size_t RemoteAdvice::HeldOf(const std::string& origin) const {
    return static_cast<std::size_t>(std::count_if(
        held.begin(), held.end(), [&](const Claim& h) { return h.advise.origin == origin; }));
}
