// What the coordinator's serving needs from its window: the trace log, the four counters,
// the notice lines and the "&Harvex" menu on the panel, the trace switch, whether a process
// exists, and a say in when passes and lookups run. The Win32 window implements it; tests implement
// it with a stand-in that records what it was asked to do.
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

// The notice lines of the main window, one a kind, shown in this order. A notice tells the
// user of something that lasts (a file that cannot be written, the state of a link) where
// they look even with the trace off, and stays until it is replaced or cleared.
enum class NoticeKind {
    SubjectListFile,
    FileListFile,
    SubjectJournal,
    FileJournal,
    Settings,
    Timers,  // a timer of the window's that could not be started
    Sharing
};
inline constexpr int NoticeKinds = static_cast<int>(NoticeKind::Sharing) + 1;

class CoordHost {
  public:
    virtual ~CoordHost() = default;
    // Appends one line to the trace log.
    virtual void Trace(const std::string& line) = 0;
    // Shows the counters on the panel.
    virtual void ShowCounters(const RequestCounters& counters) = 0;
    // Shows text in the notice line of kind until it is replaced; an empty text clears it.
    virtual void ShowNotice(NoticeKind kind, const std::string& text) = 0;
    // Whether request and log lines are traced.
    virtual bool TraceOn() const = 0;
    // Replaces the instance items of the "&Harvex" menu with items.
    virtual void ShowInstanceMenu(const std::vector<InstanceMenuItem>& items) = 0;
    // Whether a process with that id runs now.
    virtual bool ProcessExists(uint32_t processId) const = 0;
    // Called between the records of a pass: answers the lookup messages that wait for the
    // window now, each running inside the pass.
    virtual void AnswerWaitingLookups() = 0;
    // A pass stopped at its budget with records still waiting: run another pass soon,
    // once what else waits for the window (input, painting, lookups) had its turn.
    virtual void PassAgain() = 0;
};
