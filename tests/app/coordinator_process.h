// Drives a coordinator.exe started in its own home directory from a test program, as the
// Harvex instances and the user do: records into the mailslots, the lookup message, the
// panel's controls and the close question.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/records.h"
#include "util/win32.h"

// Waits until done() holds or timeout passes, pumping this thread's messages. Returns
// done()'s last answer.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// The directory of this test program (where the coordinator and the helpers are built).
std::string ProgramDirectory();

// Writes one message into the mailslot; false when the slot cannot be opened or written.
bool WriteSlot(const char* slotName, const void* bytes, std::size_t size);
template <typename Record>
bool WriteRecord(const char* slotName, const Record& record) {
    return WriteSlot(slotName, &record, sizeof record);
}

class CoordinatorProcess {
  public:
    CoordinatorProcess() = default;
    CoordinatorProcess(const CoordinatorProcess&) = delete;
    CoordinatorProcess& operator=(const CoordinatorProcess&) = delete;
    // Ends the process if it still runs.
    ~CoordinatorProcess();

    // Starts coordinator.exe with home as its current directory and waits for its frame.
    bool Start(const std::string& home);

    // The lookup message for processId, as an instance sends it; -1 when it timed out.
    LRESULT Lookup(uint32_t processId,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

    // Posts a menu command to the frame, or a control's command to the panel.
    void MenuCommand(int id) const;
    void ClickTraceOn() const;

    std::vector<std::string> TraceLines() const;
    // The visible top-level window of the coordinator titled title (a dialog, a message
    // box), or none.
    HWND Window(const std::string& title) const;
    std::string ItemText(int id) const;

    // Asks the frame to close and answers the question; with yes, waits for the end and
    // returns the exit code (-1 when it did not end). With no, returns 0 once answered.
    int Close(bool yes);
    bool IsRunning() const;

    HWND Frame() const { return frame; }
    HWND Panel() const { return panel; }
    DWORD ProcessId() const { return info.dwProcessId; }

  private:
    PROCESS_INFORMATION info{};
    HWND frame = nullptr;
    HWND panel = nullptr;
};
