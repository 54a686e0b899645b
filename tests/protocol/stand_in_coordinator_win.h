// A stand-in coordinator for the Win32 tests of the peer side: on a thread of its own it
// creates the three mailslots (or none), a hidden top-level window titled "Harvex
// Coordinator", and answers the lookup message the way the coordinator does: it reads
// what waits in the slots and answers the asking process's Test. A Test is a duplicate
// when its name was added before. It can also hang, as a coordinator stopped in a debugger
// does: a lookup then waits, unanswered, until it is let go.
#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "protocol/records.h"
#include "util/win32.h"

class StandInCoordinator {
  public:
    // Starts serving; withSlots false gives the window alone.
    explicit StandInCoordinator(bool withSlots = true);
    StandInCoordinator(const StandInCoordinator&) = delete;
    StandInCoordinator& operator=(const StandInCoordinator&) = delete;
    // Closes the window and the slots.
    ~StandInCoordinator();

    // Reads everything waiting in the slots, then returns copies of all records so far.
    std::vector<HelloRecord> Hellos();
    std::vector<DupeRequest> Requests();
    std::vector<LogLineRecord> Logs();
    int Lookups();
    // From now on every lookup waits inside the window procedure until Release.
    void HangLookups();
    void Release();

  private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Run();
    void Drain();
    LRESULT AnswerLookup(uint32_t processId);

    bool withSlots;
    HANDLE slots[3] = {INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE, INVALID_HANDLE_VALUE};
    HWND window = nullptr;
    UINT lookupMsg = 0;
    std::mutex mutex;
    std::condition_variable ready;
    bool started = false;
    std::vector<HelloRecord> hellos;
    std::vector<DupeRequest> requests;
    std::vector<LogLineRecord> logs;
    std::vector<DupeRequest> unanswered;
    std::set<std::string> added;
    int lookups = 0;
    bool hanging = false;
    std::condition_variable released;
    std::thread thread;
};
