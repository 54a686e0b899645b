// The coordinator program (coordinator.exe beside the running program), started in a
// home directory of the caller's and driven from outside as the Harvex instances and the
// user drive it: the lookup message, the menu commands, the panel's controls, the trace
// and the close question. The Wine benchmark starts it, and its stand-in, the same way.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "protocol/records.h"
#include "tests/support/child_process_win.h"
#include "util/win32.h"

// The visible top-level window of processId titled title, or none.
HWND FindProcessWindow(DWORD processId, const char* title);

class CoordinatorProcess {
  public:
    // Starts coordinator.exe with homeDir as its current directory and waits (up to
    // timeoutMs) until its window titled "Harvex Coordinator" is visible with its panel.
    // Returns none when it could not be started or showed no such window; a started one is
    // then ended.
    static std::unique_ptr<CoordinatorProcess> Start(const std::string& homeDir,
                                                     uint32_t timeoutMs = 20000);
    // The same for another program that stands in for the coordinator: its window needs no
    // panel.
    static std::unique_ptr<CoordinatorProcess> StartProgram(const std::string& exePath,
                                                            const std::string& args,
                                                            const std::string& homeDir,
                                                            uint32_t timeoutMs = 20000);
    CoordinatorProcess(const CoordinatorProcess&) = delete;
    CoordinatorProcess& operator=(const CoordinatorProcess&) = delete;
    // Ends the process if it still runs.
    ~CoordinatorProcess() = default;

    // Where coordinator.exe is expected: the folder of the running program.
    static std::string ExePath();

    // The lookup message for processId, as an instance sends it; none when the message
    // timed out.
    std::optional<LookupResult> Lookup(
        uint32_t processId,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) const;

    // Posts a menu command (CM_*, or an instance item's id) to the frame.
    void MenuCommand(int commandId) const;
    // Clicks the panel's button controlId (IDC_*), as the user does, and returns once it
    // was handled.
    void Click(int controlId) const;
    // The lines of the trace list, first to last.
    std::vector<std::string> TraceLines() const;
    // The visible top-level window of the coordinator titled title (a dialog, a message
    // box), or none.
    HWND Window(const std::string& title) const;
    // The text of the panel's control controlId.
    std::string ItemText(int controlId) const;

    // Asks the frame to close and answers the question (calling beforeAnswer, when given,
    // while the question is shown); with yes, waits for the end and returns the exit code
    // (-1 when it did not end). With no, returns 0 once answered; -1 when no question came.
    int Close(bool yes, const std::function<void()>& beforeAnswer = nullptr);
    // Waits for the message box titled title, reads its text, answers it with button
    // (IDYES, IDNO, IDOK) and waits until it is gone. Returns its text; empty when no such
    // box came.
    std::string AnswerBox(const std::string& title, int button);
    // Waits up to timeoutMs for the coordinator to end; its exit code, -1 when it did not.
    int WaitForExit(uint32_t timeoutMs = 10000);
    // Ends the coordinator abruptly, as a crash would, and waits until its window is gone.
    void Kill();
    bool IsRunning() const { return child->Running(); }
    // Stops the coordinator's thread, as a debugger does (it then neither reads its slots
    // nor answers), and lets it go on again.
    bool Suspend() { return child->Suspend(); }
    void Resume() { child->Resume(); }

    HWND Frame() const { return frame; }
    HWND Panel() const { return panel; }
    uint32_t ProcessId() const { return child->Id(); }

  private:
    CoordinatorProcess(std::unique_ptr<ChildProcess> process, HWND frameWindow, HWND panelWindow)
        : child(std::move(process)), frame(frameWindow), panel(panelWindow) {}
    static std::unique_ptr<CoordinatorProcess> Launch(const std::string& exePath,
                                                      const std::string& args,
                                                      const std::string& homeDir,
                                                      uint32_t timeoutMs, bool withPanel);

    std::unique_ptr<ChildProcess> child;
    HWND frame = nullptr;
    HWND panel = nullptr;
};
