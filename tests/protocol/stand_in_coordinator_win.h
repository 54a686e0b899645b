// A stand-in coordinator for the Win32 tests of the peer side: on a thread of its own it
// creates the three mailslots (or none), a hidden top-level window titled "Harvex
// Coordinator", and answers the lookup message the way the coordinator does: it reads
// what waits in the slots and answers the asking process's Test. A Test is a duplicate
// when its name was added before.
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
    std::thread thread;
};
