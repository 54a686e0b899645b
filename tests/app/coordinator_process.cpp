/*
 * Starts coordinator.exe and drives it from outside, through window messages and through records
 * written to its mailslots. Start has to succeed first: it fills the process handles, the frame
 * and the panel that the other methods work on. Windows are looked up by process id and title, so
 * a coordinator of another process is not mistaken for this one, and waits for them poll through
 * WaitUntil. The destructor ends a process that is still running and then closes its handles.
 */
#include "tests/app/coordinator_process.h"

#include <thread>

namespace {

struct WindowSearch {
    DWORD processId;
    const char* title;
    HWND found;
};

// EnumWindows goes on while this returns TRUE, so FALSE at the first match ends the search with
// found set. Without a match found stays null.
BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char title[256] = {};
    GetWindowTextA(window, title, sizeof title);
    if (owner == search->processId && std::string(title) == search->title &&
        IsWindowVisible(window)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The visible top-level window of processId titled title, or none.
HWND FindProcessWindow(DWORD processId, const char* title) {
    WindowSearch search{processId, title, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

// done() is asked before the deadline is looked at, so even a timeout of 0 gives it one try.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        // Windows made by this thread get their messages here; without it a process sending to one
        // of them would be held up for the whole wait.
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Cuts at the last backslash, which goes too: C:\t\a.exe gives C:\t, so callers add their own
// separator.
std::string ProgramDirectory() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string directory(path);
    return directory.substr(0, directory.find_last_of('\\'));
}

bool WriteSlot(const char* slotName, const void* bytes, std::size_t size) {
    HANDLE slot = CreateFileA(slotName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (slot == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    // One WriteFile makes one mailslot message, so a record arrives whole. A size of 0 is a
    // message as well, and succeeds with written at 0.
    BOOL ok = WriteFile(slot, bytes, static_cast<DWORD>(size), &written, nullptr);
    CloseHandle(slot);
    return ok && written == size;
}

CoordinatorProcess::~CoordinatorProcess() {
    if (info.hProcess != nullptr) {
        if (IsRunning()) {
            // TerminateProcess only begins the end; the wait lets the process let go of its files
            // and home directory before the test goes on.
            TerminateProcess(info.hProcess, 99);
            WaitForSingleObject(info.hProcess, 5000);
        }
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
}

// False when no process could be made, no frame showed within 20 seconds or the frame has no
// panel. In the last two cases the process may be running, and the destructor ends it.
bool CoordinatorProcess::Start(const std::string& home) {
    // The quotes keep a program path with spaces in one piece.
    std::string command(1, '"');
    command += ProgramDirectory();
    command += "\\coordinator.exe\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, home.c_str(),
                        &startup, &info)) {
        return false;
    }
    WaitUntil(
        [&] {
            frame = FindProcessWindow(info.dwProcessId, CoordinatorTitle);
            return frame != nullptr;
        },
        std::chrono::milliseconds(20000));
    // #32770 is the system's class for dialogs; the panel is the frame's first child of that
    // class.
    panel = frame != nullptr ? FindWindowExA(frame, nullptr, "#32770", nullptr) : nullptr;
    return panel != nullptr;
}

LRESULT CoordinatorProcess::Lookup(uint32_t processId, std::chrono::milliseconds timeout) const {
    // The system gives every process that registers the same name the same number, so one
    // registration serves all calls.
    static const UINT message = RegisterWindowMessageA(LookupMessageName);
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(frame, message, 0, static_cast<LPARAM>(processId), SMTO_NORMAL,
                             static_cast<UINT>(timeout.count()), &result)) {
        return -1;
    }
    return static_cast<LRESULT>(result);
}

// Posted, not sent: the call returns at once, even when the command opens a box that waits for an
// answer.
void CoordinatorProcess::MenuCommand(int id) const {
    PostMessageA(frame, WM_COMMAND, MAKEWPARAM(id, 0), 0);
}

void CoordinatorProcess::ClickTraceOn() const {
    SendMessageA(GetDlgItem(panel, 111), BM_CLICK, 0, 0);
}

std::vector<std::string> CoordinatorProcess::TraceLines() const {
    HWND list = GetDlgItem(panel, 101);
    LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    std::vector<std::string> lines;
    for (LRESULT i = 0; i < count; ++i) {
        // Across processes only the wide form returns the text as asked.
        LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        // One character more than the length, for the zero LB_GETTEXT writes; the resize below
        // takes it off again. An error length of -1 counts as an empty line.
        std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(wide.data()));
        wide.resize(static_cast<std::size_t>(length > 0 ? length : 0));
        std::string line(wide.size() * 2 + 1, '\0');
        int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()),
                                    line.data(), static_cast<int>(line.size()), nullptr, nullptr);
        line.resize(static_cast<std::size_t>(n > 0 ? n : 0));
        lines.push_back(line);
    }
    return lines;
}

std::string CoordinatorProcess::ItemText(int id) const {
    char text[256] = {};
    GetDlgItemTextA(panel, id, text, sizeof text);
    return text;
}

// With yes, -1 stands for a question that never showed as well as for a process still running 10
// seconds after the answer.
int CoordinatorProcess::Close(bool yes) {
    PostMessageA(frame, WM_CLOSE, 0, 0);
    HWND box = nullptr;
    if (!WaitUntil([&] {
            box = FindProcessWindow(info.dwProcessId, "Confirm");
            return box != nullptr;
        })) {
        return -1;
    }
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(yes ? IDYES : IDNO, BN_CLICKED), 0);
    if (!yes) {
        // Waits until the box is gone, so that a following Close cannot find and answer the old
        // one.
        WaitUntil([&] { return FindProcessWindow(info.dwProcessId, "Confirm") == nullptr; });
        return 0;
    }
    if (WaitForSingleObject(info.hProcess, 10000) != WAIT_OBJECT_0) {
        return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    return static_cast<int>(code);
}

HWND CoordinatorProcess::Window(const std::string& title) const {
    return FindProcessWindow(info.dwProcessId, title.c_str());
}

// A process handle is signalled once the process has ended, so a wait of 0 that times out means it
// still runs.
bool CoordinatorProcess::IsRunning() const {
    return info.hProcess != nullptr && WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT;
}
