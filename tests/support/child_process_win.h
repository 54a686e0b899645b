// Programs that the tests and the Wine benchmark start and end: a child process with its
// output collected, and the folder of the running program, where every program of the
// build lies.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "util/win32.h"

class ChildProcess {
  public:
    // Starts "exePath" args in workDir (empty: ours), all three UTF-8, with standard input empty;
    // with captureOutput its standard output and error are collected, otherwise discarded (never
    // handed our own). Returns none when the program could not be started.
    static std::unique_ptr<ChildProcess> Start(const std::string& exePath, const std::string& args,
                                               const std::string& workDir, bool captureOutput);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Ends the process if it still runs.
    ~ChildProcess();

    uint32_t Id() const { return processId; }
    // True while the process has not ended.
    bool Running() const;
    // Waits for the end; returns the exit code, or none when the time ran out.
    std::optional<uint32_t> Wait(uint32_t timeoutMs);
    // Ends the process at once and waits for it.
    void Terminate();
    // Stops its first thread, as a debugger holding it does, and lets it go on again. A
    // program that serves from that thread alone (the coordinator) stops serving.
    bool Suspend();
    void Resume();
    // Everything it wrote, once it has ended (Wait returned a code).
    std::string Output();

  private:
    ChildProcess() = default;

    HANDLE process = nullptr;
    HANDLE mainThread = nullptr;
    uint32_t processId = 0;
    HANDLE outputRead = nullptr;
    std::thread reader;
    std::string output;
};

// The folder of the running program, without a trailing backslash.
std::string ProgramFolder();

// The program file name in ProgramFolder(): "coordinator.exe", "harvex.exe", ...
std::string ProgramPath(const std::string& name);
