/*
 * Starts a program with its standard handles redirected, and ties its lifetime to a ChildProcess
 * object. When output is wanted, a reader thread drains a pipe into a string while the child runs,
 * so a full pipe cannot stall the child. That string has no lock: Output joins the thread before
 * reading it. The pipe ends only when its last write handle is closed, so Start closes its own
 * copy, and the destructor ends the child before it joins the reader.
 */
#include "tests/support/child_process_win.h"

#include <cstdio>
#include <string>

namespace {

// The UTF-8 text as the system's wide text, so that any script reaches the child as given.
std::wstring WideOf(const std::string& text) {
    // The first call only measures. Empty text gives size 0 and skips the second call; as the
    // length is passed, no terminating null is counted.
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            size);
    }
    return wide;
}

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::string& exePath,
                                                  const std::string& args,
                                                  const std::string& workDir, bool captureOutput) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (captureOutput && CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        // The read end stays ours alone. A child that inherited it would keep the pipe from
        // breaking after we close our end.
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    } else {
        // Not our own output: a Wine service that the child happens to start (the desktop
        // process, say) would inherit it and hold the test runner's pipe open after we end.
        writeEnd = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    const std::wstring program = WideOf(exePath);
    // CreateProcessW may write into the command line, so it gets a buffer that can be changed. The
    // quotes keep a path with spaces in one piece; args go through as given.
    std::wstring commandLine = WideOf("\"" + exePath + "\" " + args);
    const std::wstring directory = WideOf(workDir);
    PROCESS_INFORMATION info{};
    // Under a heavy load Wine now and then fails a start that succeeds when made again;
    // a program that is missing or not a program fails every time.
    BOOL started = FALSE;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) {
            Sleep(200);
        }
        started =
            CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           workDir.empty() ? nullptr : directory.c_str(), &startup, &info);
        if (!started) {
            // Read before the print, which could change the last error.
            const DWORD error = GetLastError();
            std::fprintf(stderr, "starting %s failed (error %lu)\n", exePath.c_str(),
                         static_cast<unsigned long>(error));
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
                error == ERROR_BAD_EXE_FORMAT || error == ERROR_DIRECTORY) {
                break;
            }
        }
    }
    CloseHandle(input);
    // The child has its own copy by now. If ours stayed open, the reader would never see the end
    // of the pipe.
    if (writeEnd != nullptr && writeEnd != INVALID_HANDLE_VALUE) {
        CloseHandle(writeEnd);
    }
    if (!started) {
        if (readEnd != nullptr) {
            CloseHandle(readEnd);
        }
        return nullptr;
    }
    std::unique_ptr<ChildProcess> child(new ChildProcess());
    child->process = info.hProcess;
    child->mainThread = info.hThread;
    child->processId = info.dwProcessId;
    child->outputRead = readEnd;
    if (readEnd != nullptr) {
        // The object stays at this address when the unique_ptr is moved to the caller, and the
        // destructor joins the thread before the object goes.
        ChildProcess* self = child.get();
        child->reader = std::thread([self] {
            char buffer[4096];
            DWORD got = 0;
            // ReadFile fails once the write handles are closed and the pipe is drained, which ends
            // the loop.
            while (ReadFile(self->outputRead, buffer, sizeof buffer, &got, nullptr) && got > 0) {
                self->output.append(buffer, got);
            }
        });
    }
    return child;
}

ChildProcess::~ChildProcess() {
    // A wait of zero only asks: WAIT_TIMEOUT means it still runs. It has to end first, because the
    // join below waits for the pipe to close.
    if (process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        Terminate();
    }
    if (reader.joinable()) {
        reader.join();
    }
    if (outputRead != nullptr) {
        CloseHandle(outputRead);
    }
    if (process != nullptr) {
        CloseHandle(process);
    }
    if (mainThread != nullptr) {
        CloseHandle(mainThread);
    }
}

bool ChildProcess::Suspend() {
    // Windows counts suspensions, so each successful Suspend needs its own Resume.
    return SuspendThread(mainThread) != static_cast<DWORD>(-1);
}

void ChildProcess::Resume() {
    ResumeThread(mainThread);
}

std::optional<uint32_t> ChildProcess::Wait(uint32_t timeoutMs) {
    // The process stays signaled after its end, so a later Wait returns the same code at once.
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
}

bool ChildProcess::Running() const {
    return process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

void ChildProcess::Terminate() {
    // A process ended this way reports exit code 1. TerminateProcess may return before the end is
    // complete, hence the wait of up to ten seconds.
    TerminateProcess(process, 1);
    WaitForSingleObject(process, 10000);
}

std::string ChildProcess::Output() {
    // Blocks until the pipe closes. A second call finds no thread to join and returns the same
    // text; without capture the text is empty.
    if (reader.joinable()) {
        reader.join();
    }
    return output;
}

std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, n);
    // Either kind of slash counts: "C:\b\t.exe" gives "C:\b", and a bare name gives ".".
    const std::size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
}

std::string ProgramPath(const std::string& name) {
    return ProgramFolder() + "\\" + name;
}
