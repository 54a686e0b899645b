// What the request service needs from the coordinator window: the trace log, the four
// counters on the panel, the trace switch and the reads of the mailslots. The window
// implements it on Win32; tests implement it with a small stand-in.
#pragma once

#include <cstdint>
#include <string>

struct RequestCounters {
    int32_t fileAdds = 0;
    int32_t fileTests = 0;
    int32_t subjectAdds = 0;
    int32_t subjectTests = 0;
};

class RequestHost {
  public:
    virtual ~RequestHost() = default;
    // Appends one line to the trace log.
    virtual void Trace(const std::string& line) = 0;
    // Shows the counters on the panel.
    virtual void ShowCounters(const RequestCounters& counters) = 0;
    // Whether request and log lines are traced.
    virtual bool TraceOn() const = 0;
    // Whether this coordinator holds the request mailslot (a second one does not).
    virtual bool HasRequestSlot() const = 0;
    // Reads the next waiting request record and serves it (or drops it when malformed);
    // returns false when none waits.
    virtual bool ServeNextRequest() = 0;
    // One pass over the three mailslots, serving everything that waits in them: every
    // request, then every hello, then every log line.
    virtual void ServiceMailslots() = 0;
};
