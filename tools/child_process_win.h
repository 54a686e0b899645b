// Programs that the tests and benchmarks start and end: a child process with its output
// collected, a scratch home directory, and the folder of the running program.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "util/win32.h"

class ChildProcess {
  public:
    // Starts "exePath" args in workDir (empty: ours) with standard input empty; with
    // captureOutput its standard output and error are collected. Returns none when the
    // program could not be started.
    static std::unique_ptr<ChildProcess> Start(const std::string& exePath, const std::string& args,
                                               const std::string& workDir, bool captureOutput);
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Ends the process if it still runs.
    ~ChildProcess();

    uint32_t Id() const { return processId; }
    // Waits for the end; returns the exit code, or none when the time ran out.
    std::optional<uint32_t> Wait(uint32_t timeoutMs);
    // Ends the process at once and waits for it.
    void Terminate();
    // Everything it wrote, once it has ended (Wait returned a code).
    std::string Output();

  private:
    ChildProcess() = default;

    HANDLE process = nullptr;
    uint32_t processId = 0;
    HANDLE outputRead = nullptr;
    std::thread reader;
    std::string output;
};

// The folder of the running program, without a trailing backslash.
std::string ProgramFolder();

// A new empty directory under the temporary folder, removed with its files at the end.
class ScratchDir {
  public:
    ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    ~ScratchDir();
    const std::string& Path() const { return path; }
    // Writes a file in the directory; returns its full path.
    std::string WriteFile(const std::string& name, const std::string& text) const;

  private:
    std::string path;
};
