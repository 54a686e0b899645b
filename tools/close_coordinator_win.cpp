// close_coordinator.exe: closes the running coordinator the way its user does, so that it
// saves its settings and lists and closes its log: it asks the window to close, answers
// Yes to the close question and waits until the program has ended. The run script uses it
// on Ctrl-C, naming the process of the coordinator it started, so that it never closes
// another one.
//   close_coordinator [PROCESS_ID]
// Exit status: 0 once the coordinator has ended, 1 when none runs (of that process), 2 for
// a usage error, 3 when it did not end within the time.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "protocol/records.h"
#include "util/win32.h"

namespace {

constexpr DWORD CloseTimeMs = 30000;
constexpr DWORD PollMs = 50;
// The coordinator's close question: a message box with this title and text. Other
// questions may bear the same title (the list viewer's), and must never be answered.
constexpr const char* CloseQuestionTitle = "Confirm";
constexpr const char* CloseQuestionText = "Are you sure you wish to close Harvex Coordinator ?";
constexpr int MessageBoxTextId = 0xFFFF;  // the static that holds a message box's text

HWND FindCloseQuestion(DWORD processId) {
    for (HWND box = FindWindowExA(nullptr, nullptr, "#32770", CloseQuestionTitle); box != nullptr;
         box = FindWindowExA(nullptr, box, "#32770", CloseQuestionTitle)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(box, &owner);
        char text[128] = {};
        if (owner == processId && IsWindowVisible(box) &&
            GetDlgItemTextA(box, MessageBoxTextId, text, sizeof text) > 0 &&
            std::string(text) == CloseQuestionText) {
            return box;
        }
    }
    return nullptr;
}

// The coordinator's frame: of the process wanted, or (wanted 0) the first there is.
HWND FindCoordinator(DWORD wanted, DWORD& processId) {
    for (HWND frame = FindWindowExA(nullptr, nullptr, nullptr, CoordinatorTitle); frame != nullptr;
         frame = FindWindowExA(nullptr, frame, nullptr, CoordinatorTitle)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(frame, &owner);
        if (owner != 0 && (wanted == 0 || owner == wanted)) {
            processId = owner;
            return frame;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    DWORD wanted = 0;
    if (argc > 2 || (argc == 2 && (wanted = std::strtoul(argv[1], nullptr, 10)) == 0)) {
        std::fprintf(stderr, "usage: close_coordinator [PROCESS_ID]\n");
        return 2;
    }
    DWORD processId = 0;
    HWND frame = FindCoordinator(wanted, processId);
    HANDLE process = processId != 0 ? OpenProcess(SYNCHRONIZE, FALSE, processId) : nullptr;
    if (process == nullptr) {
        std::fprintf(stderr, "close_coordinator: no coordinator is running\n");
        return 1;
    }
    PostMessageA(frame, WM_CLOSE, 0, 0);
    HWND answered = nullptr;
    for (DWORD waited = 0; waited < CloseTimeMs; waited += PollMs) {
        if (WaitForSingleObject(process, PollMs) == WAIT_OBJECT_0) {
            CloseHandle(process);
            return 0;
        }
        HWND box = FindCloseQuestion(processId);
        if (box != nullptr && box != answered) {
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
            answered = box;
        }
    }
    CloseHandle(process);
    std::fprintf(stderr, "close_coordinator: the coordinator did not end within %lu s\n",
                 static_cast<unsigned long>(CloseTimeMs / 1000));
    return 3;
}
