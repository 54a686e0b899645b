// The coordinator program (coordinator.exe beside the running program) started in a
// scratch home directory for tests and benchmarks, ready once its window is up.
#pragma once

#include <memory>
#include <string>

#include "tools/child_process_win.h"

// Where coordinator.exe is expected: the folder of the running program.
std::string CoordinatorExePath();

class CoordinatorProcess {
  public:
    // Starts the coordinator with homeDir as its current directory and waits (up to
    // timeoutMs) until its window titled "Harvex Coordinator" is visible. Returns none when
    // it could not be started or showed no window; a started one is then ended.
    static std::unique_ptr<CoordinatorProcess> Start(const std::string& homeDir,
                                                     uint32_t timeoutMs = 20000);
    // The same for another program that stands in for the coordinator.
    static std::unique_ptr<CoordinatorProcess> StartProgram(const std::string& exePath,
                                                            const std::string& args,
                                                            const std::string& homeDir,
                                                            uint32_t timeoutMs = 20000);
    // Ends the coordinator abruptly, as a crash would, and waits until its window is gone.
    void Kill();

  private:
    explicit CoordinatorProcess(std::unique_ptr<ChildProcess> process)
        : child(std::move(process)) {}
    std::unique_ptr<ChildProcess> child;
};
