// ShareMachines: the other coordinators of the group as this one knows them from the
// entries it applied: each origin's computer name, when it last published (the server's
// time of its newest entry, taken from the stream id, so that catching up on old entries
// never makes a closed machine look live), how many of its entries were applied since
// start and when its newest one was. Fed on the window's thread, where entries are
// applied; the Machines window reads a copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// One other coordinator.
struct MachineLine {
    std::string origin;
    std::string computerName;      // the origin id without its random part
    uint64_t lastPublishedMs = 0;  // server time (ms since 1970) of its newest entry seen
    uint64_t applied = 0;          // its entries applied since start
    std::size_t adviceHeld = 0;    // its live advice held here (filled by the engine)
};

// This coordinator's own line.
struct OwnMachineLine {
    std::string origin;
    std::size_t outboxWaiting = 0;
    std::string lastAppliedId;   // the newest stream id applied of any stream ("" none)
    uint64_t lastAppliedMs = 0;  // its server time
};

struct MachinesView {
    OwnMachineLine own;
    std::vector<MachineLine> others;  // by computer name, then origin
};

// The milliseconds part (the server's time) of a valid stream id MS-SEQ; 0 for any other.
uint64_t StreamIdMilliseconds(std::string_view id);

// The computer name an origin id starts with: the id without its "-" and 16 hex digits
// (the whole id when it has no such ending).
std::string ComputerNameOfOrigin(std::string_view origin);

class ShareMachines {
  public:
    // At most this many origins are kept; past it the one that published longest ago goes.
    static constexpr std::size_t MaxMachines = 256;

    // An entry of origin with stream id streamId was read (applied, or skipped as seen
    // before): its publish time counts, never going back.
    void Heard(const std::string& origin, std::string_view streamId);
    // One more entry of origin was applied.
    void Applied(const std::string& origin);
    // How many origins published at or after sinceMs (server time).
    std::size_t PublishedSince(uint64_t sinceMs) const;
    // Every origin, by computer name then origin (adviceHeld left at 0).
    std::vector<MachineLine> Lines() const;
    std::size_t Count() const { return machines.size(); }

  private:
    MachineLine& LineOf(const std::string& origin);
    std::map<std::string, MachineLine> machines;
};

// The rows the Machines window shows for view at nowMs (wall clock, ms since 1970): a
// header, this coordinator's line, then one line per other coordinator with its last
// publish time as a UTC clock time and how long ago, and whether it is live (published
// within liveMs).
std::vector<std::string> MachinesRows(const MachinesView& view, uint64_t nowMs, uint64_t liveMs);
