/*
 * Turns steps into one-shot thread timers, kept in a map by timer id until RunStep takes them out
 * and runs them. WhenShown builds on this: after each miss it schedules another look instead of
 * blocking, so the modal loop keeps turning and can show the dialog. The map has no lock, so
 * scheduling and running belong on one thread.
 */
#include "tests/support/modal_steps_win.h"

#include <chrono>
#include <map>
#include <utility>

#include "tests/support/wait_until_win.h"

namespace {

std::map<UINT_PTR, std::function<void()>>& PendingSteps() {
    static std::map<UINT_PTR, std::function<void()>> steps;
    return steps;
}

void CALLBACK RunStep(HWND, UINT, UINT_PTR id, DWORD) {
    // A thread timer repeats until it is killed, and the step may run a modal loop long enough for
    // it to fire again.
    KillTimer(nullptr, id);
    auto found = PendingSteps().find(id);
    if (found == PendingSteps().end()) {
        return;
    }
    // Moved out and erased before the call, because the step may schedule others and so change the
    // map.
    auto step = std::move(found->second);
    PendingSteps().erase(found);
    step();
}

struct DialogSearch {
    std::string caption;
    HWND owner;
    HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<DialogSearch*>(context);
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    // #32770 is the system's window class for dialogs, message boxes included. The owner tells
    // apart dialogs with the same caption.
    if (std::string(className) == "#32770" && IsWindowVisible(window) &&
        WindowText(window) == search->caption &&
        (search->owner == nullptr || GetWindow(window, GW_OWNER) == search->owner)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

constexpr DWORD ShownWaitMs = 10000;

void PollForDialog(const std::string& caption, HWND owner, DWORD started,
                   const std::function<void(HWND)>& step) {
    HWND found = FindDialog(caption, owner);
    if (found == nullptr && GetTickCount() - started < ShownWaitMs) {
        RunSoon([caption, owner, started, step] { PollForDialog(caption, owner, started, step); });
        return;
    }
    step(found);
}

}  // namespace

void RunSoon(std::function<void()> step, unsigned delayMs) {
    UINT_PTR id = SetTimer(nullptr, 0, delayMs, RunStep);
    PendingSteps()[id] = std::move(step);
}

void Command(HWND window, int id) {
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

HWND FindDialog(const std::string& caption, HWND owner) {
    DialogSearch search{caption, owner, nullptr};
    EnumThreadWindows(GetCurrentThreadId(), MatchDialog, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void WhenShown(const std::string& caption, std::function<void(HWND)> step, HWND owner) {
    const DWORD started = GetTickCount();
    RunSoon([caption, owner, started, step] { PollForDialog(caption, owner, started, step); });
}

std::string WindowText(HWND window) {
    char text[1024] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

bool PressKeyIn(HWND window, WORD key) {
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_KEYBOARD;
    inputs[0].ki.wVk = key;
    inputs[1] = inputs[0];
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    // A window of this thread reads the key only when this thread next takes its messages:
    // if the foreground moved while the key was sent, the key went elsewhere.
    const bool ours = GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId();
    for (int attempt = 0; attempt < 5; ++attempt) {
        SetForegroundWindow(window);
        if (!WaitUntil([window] { return GetForegroundWindow() == window; },
                       std::chrono::milliseconds(2000))) {
            continue;
        }
        // Key down and key up go in one call, so no other input can come between them.
        SendInput(2, inputs, sizeof(INPUT));
        // Another process may have read the key already, so a second send could press it twice;
        // one send has to do there.
        if (!ours || GetForegroundWindow() == window) {
            return true;
        }
    }
    return false;
}
