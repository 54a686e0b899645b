/*
 * Starts a program in a home directory and takes it as ready once a visible window with the
 * coordinator's title belongs to its process. Start goes through StartProgram, which looks for
 * that window and for an early end of the process by turns. Kill uses the same lookup the other
 * way round, to wait for the window to go.
 */
#include "tools/coordinator_process_win.h"

#include "protocol/records.h"

namespace {

// The visible coordinator window of the process, or none.
HWND CoordinatorWindowOf(uint32_t processId) {
    HWND window = nullptr;
    // Each search goes on behind the window found last, so windows of other processes with the
    // same title are passed over.
    while ((window = FindWindowExA(nullptr, window, nullptr, CoordinatorTitle)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == processId && IsWindowVisible(window)) {
            return window;
        }
    }
    return nullptr;
}

}  // namespace

std::string CoordinatorExePath() {
    return ProgramFolder() + "\\coordinator.exe";
}

std::unique_ptr<CoordinatorProcess> CoordinatorProcess::Start(const std::string& homeDir,
                                                              uint32_t timeoutMs) {
    return StartProgram(CoordinatorExePath(), "", homeDir, timeoutMs);
}

std::unique_ptr<CoordinatorProcess> CoordinatorProcess::StartProgram(const std::string& exePath,
                                                                     const std::string& args,
                                                                     const std::string& homeDir,
                                                                     uint32_t timeoutMs) {
    auto child = ChildProcess::Start(exePath, args, homeDir, false);
    if (child == nullptr) {
        return nullptr;
    }
    for (uint32_t waited = 0; waited < timeoutMs; waited += 20) {
        if (CoordinatorWindowOf(child->Id()) != nullptr) {
            return std::unique_ptr<CoordinatorProcess>(new CoordinatorProcess(std::move(child)));
        }
        // This wait is also the pause between two looks: 20000 ms give up to 1000 rounds.
        if (child->Wait(20)) {
            return nullptr;  // it ended before it showed its window
        }
    }
    // Dropping child here ends the program, through the destructor of ChildProcess.
    return nullptr;
}

void CoordinatorProcess::Kill() {
    const uint32_t id = child->Id();
    child->Terminate();
    // Waits at most 250 times 20 ms, which is 5 seconds.
    for (int i = 0; i < 250 && CoordinatorWindowOf(id) != nullptr; ++i) {
        Sleep(20);
    }
}
