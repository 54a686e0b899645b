// What the coordinator's serving needs from its window: the trace log, the four counters
// and the "&Harvex" menu on the panel, and the trace switch. The Win32 window implements
// it; tests implement it with a stand-in that records what it was asked to show.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coord/instance_registry.h"

struct RequestCounters {
    int32_t fileAdds = 0;
    int32_t fileTests = 0;
    int32_t subjectAdds = 0;
    int32_t subjectTests = 0;
};

class CoordHost {
  public:
    virtual ~CoordHost() = default;
    // Appends one line to the trace log.
    virtual void Trace(const std::string& line) = 0;
    // Shows the counters on the panel.
    virtual void ShowCounters(const RequestCounters& counters) = 0;
    // Whether request and log lines are traced.
    virtual bool TraceOn() const = 0;
    // Replaces the instance items of the "&Harvex" menu with items.
    virtual void ShowInstanceMenu(const std::vector<InstanceMenuItem>& items) = 0;
};
