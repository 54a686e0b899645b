/*
 * Keeps one line per other coordinator, keyed by origin, and turns a snapshot of such lines into
 * display text. Heard and Applied both go through LineOf, which creates a missing line and holds
 * the map to its bound; Heard moves the publish time forward, while Applied only counts. Lines
 * hands out a sorted copy, and MachinesRows works on the view it is given, without touching the
 * map.
 */
#include "share/share_machines.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "share/share_state.h"
#include "util/unsigned_decimal.h"

namespace {

// Lower case only: an origin whose ending has capital hex digits keeps its whole id as its
// computer name.
bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// "HH:MM:SS UTC" of a server time, or "-" for none.
std::string ClockText(uint64_t ms) {
    // 0 stands for "no time known" throughout; without this check it would show as 1970.
    if (ms == 0) {
        return "-";
    }
    const auto seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
#ifdef _WIN32
    // The two platforms take the arguments in opposite order and report failure differently: an
    // error code here, a null pointer from gmtime_r.
    if (gmtime_s(&utc, &seconds) != 0) {
        return "-";
    }
#else
    if (gmtime_r(&seconds, &utc) == nullptr) {
        return "-";
    }
#endif
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d UTC", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return text;
}

// How long ago: "12 s ago", "5 min ago", "3 h ago", "2 days ago"; "now" for a time ahead.
std::string AgoText(uint64_t ms, uint64_t nowMs) {
    if (ms == 0) {
        return "";
    }
    // The times may come from different clocks, so ms can lie ahead of nowMs; the test keeps the
    // unsigned subtraction from wrapping to a huge age.
    const uint64_t s = nowMs > ms ? (nowMs - ms) / 1000 : 0;
    if (s < 1) {
        return "now";
    }
    // Each unit runs until two of the next are full, so "1 min" or "1 days" never appears: 119 s
    // stays "119 s ago", 120 s becomes "2 min ago", and 7200 s "2 h ago".
    if (s < 120) {
        return std::to_string(s) + " s ago";
    }
    if (s < 2 * 3600) {
        return std::to_string(s / 60) + " min ago";
    }
    if (s < 2 * 86400) {
        return std::to_string(s / 3600) + " h ago";
    }
    return std::to_string(s / 86400) + " days ago";
}

}  // namespace

uint64_t StreamIdMilliseconds(std::string_view id) {
    if (!ValidStreamId(id)) {
        return 0;
    }
    return ParseUnsignedDecimal(id.substr(0, id.find('-'))).value_or(0);
}

std::string ComputerNameOfOrigin(std::string_view origin) {
    constexpr std::size_t RandomPart = 17;  // "-" and 16 hex digits
    // The dash is looked for at a fixed distance from the end, so dashes within the name survive:
    // "LAB-PC-0123456789abcdef" gives "LAB-PC". An id that is nothing but the ending is returned
    // whole, not as an empty name.
    if (origin.size() > RandomPart && origin[origin.size() - RandomPart] == '-' &&
        std::all_of(origin.end() - 16, origin.end(), IsHexDigit)) {
        return std::string(origin.substr(0, origin.size() - RandomPart));
    }
    return std::string(origin);
}

MachineLine& ShareMachines::LineOf(const std::string& origin) {
    auto found = machines.find(origin);
    if (found != machines.end()) {
        return found->second;
    }
    // Room is made before the insert: a new line starts with lastPublishedMs 0 and would otherwise
    // be the one picked to go. The evicted origin's applied count is lost with it.
    if (machines.size() >= MaxMachines) {
        machines.erase(
            std::min_element(machines.begin(), machines.end(), [](const auto& a, const auto& b) {
                return a.second.lastPublishedMs < b.second.lastPublishedMs;
            }));
    }
    MachineLine& line = machines[origin];
    line.origin = origin;
    line.computerName = ComputerNameOfOrigin(origin);
    return line;
}

void ShareMachines::Heard(const std::string& origin, std::string_view streamId) {
    MachineLine& line = LineOf(origin);
    // An invalid id yields 0, which the maximum ignores, as it does an older entry read late.
    line.lastPublishedMs = std::max(line.lastPublishedMs, StreamIdMilliseconds(streamId));
}

void ShareMachines::Applied(const std::string& origin) {
    ++LineOf(origin).applied;
}

std::size_t ShareMachines::PublishedSince(uint64_t sinceMs) const {
    return static_cast<std::size_t>(
        std::count_if(machines.begin(), machines.end(), [sinceMs](const auto& m) {
            // A line with no known publish time is left out even when sinceMs is 0.
            return m.second.lastPublishedMs != 0 && m.second.lastPublishedMs >= sinceMs;
        }));
}

std::vector<MachineLine> ShareMachines::Lines() const {
    std::vector<MachineLine> lines;
    lines.reserve(machines.size());
    for (const auto& [origin, line] : machines) {
        lines.push_back(line);
    }
    // The map already yields the lines by origin, and a stable sort keeps that order among
    // machines of the same name.
    std::stable_sort(lines.begin(), lines.end(), [](const MachineLine& a, const MachineLine& b) {
        return a.computerName < b.computerName;
    });
    return lines;
}

std::vector<std::string> MachinesRows(const MachinesView& view, uint64_t nowMs, uint64_t liveMs) {
    std::vector<std::string> rows;
    const OwnMachineLine& own = view.own;
    rows.push_back("This coordinator: " + own.origin + ", " + std::to_string(own.outboxWaiting) +
                   (own.outboxWaiting == 1 ? " entry" : " entries") + " waiting in the outbox");
    rows.push_back("  last entry applied: " +
                   (own.lastAppliedId.empty()
                        ? std::string("none yet")
                        : own.lastAppliedId + " (" + ClockText(own.lastAppliedMs) + ", " +
                              AgoText(own.lastAppliedMs, nowMs) + ")"));
    if (view.others.empty()) {
        rows.push_back("No other coordinator of the group heard from since start.");
        return rows;
    }
    rows.push_back("Other coordinators (" + std::to_string(view.others.size()) + "):");
    for (const MachineLine& m : view.others) {
        // Adding to the publish time rather than subtracting from nowMs also counts a machine as
        // live when the server's clock runs ahead. Published at 100000 with liveMs 60000, it is
        // live up to and including 160000.
        const bool live = m.lastPublishedMs != 0 && nowMs <= m.lastPublishedMs + liveMs;
        std::string row = m.computerName + " (" + m.origin + "): " + (live ? "live" : "not live");
        row += ", last published " + ClockText(m.lastPublishedMs);
        const std::string ago = AgoText(m.lastPublishedMs, nowMs);
        if (!ago.empty()) {
            row += " (" + ago + ")";
        }
        row += ", " + std::to_string(m.applied) + (m.applied == 1 ? " entry" : " entries") +
               " applied, ";
        row += m.adviceHeld == 0 ? std::string("no live advice")
                                 : std::to_string(m.adviceHeld) + " live advice held";
        rows.push_back(std::move(row));
    }
    return rows;
}
