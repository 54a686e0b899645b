/*
 * A thread timer fires every 15 ms in whichever message loop is turning and finds the script
 * through one global pointer, so one script at a time can be active. Each tick looks only at the
 * first waiting step: while its window is missing nothing happens, and once it is there the step
 * leaves the queue and acts. When the time limit passes with steps left, ticks end the thread's
 * dialogs instead.
 */
#include "tests/support/modal_script_win.h"

#include <vector>

#include "tests/support/modal_steps_win.h"

namespace {

TModalScript* running = nullptr;

// A message box's static that holds the message.
constexpr int MessageBoxTextId = 0xFFFF;

}  // namespace

TModalScript::TModalScript() {
    running = this;
    started = GetTickCount();
    timer = SetTimer(nullptr, 0, 15, Tick);
}

TModalScript::~TModalScript() {
    KillTimer(nullptr, timer);
    running = nullptr;
}

TModalScript& TModalScript::On(const std::string& caption, Action action) {
    steps.push_back(Step{caption, std::move(action)});
    return *this;
}

void CALLBACK TModalScript::Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (running != nullptr) {
        running->RunReadyStep();
    }
}

void TModalScript::RunReadyStep() {
    if (steps.empty()) {
        return;
    }
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32. Once timedOut is set, later ticks also end dialogs that open afterwards.
    if (timedOut || GetTickCount() - started > TimeLimitMs) {
        timedOut = true;
        EnumThreadWindows(
            GetCurrentThreadId(),
            [](HWND window, LPARAM) -> BOOL {
                EndDialog(window, IDCANCEL);
                return TRUE;
            },
            0);
        return;
    }
    HWND window = FindThreadWindow(steps.front().caption);
    if (window == nullptr) {
        return;
    }
    // The step leaves the queue before it runs: its action may enter a modal loop whose ticks call
    // this method again, and they would find the same step still in front.
    Step step = std::move(steps.front());
    steps.pop_front();
    step.action(window);
}

HWND FindThreadWindow(const std::string& caption) {
    struct Search {
        const std::string* caption;
        std::vector<HWND> found;
    } search{&caption, {}};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            if (IsWindowVisible(window) && IsWindowEnabled(window) &&
                WindowText(window) == *s->caption) {
                s->found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    // The enumeration runs from the top of the z-order: the newest window comes first.
    return search.found.empty() ? nullptr : search.found.front();
}

void PostClick(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

std::string MessageBoxText(HWND box) {
    return WindowText(GetDlgItem(box, MessageBoxTextId));
}

HICON MessageBoxIcon(HWND box) {
    for (HWND c = GetWindow(box, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        if ((GetWindowLongA(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            return reinterpret_cast<HICON>(SendMessageA(c, STM_GETICON, 0, 0));
        }
    }
    return nullptr;
}

HICON WarningIcon() {
    return LoadIconA(nullptr, MAKEINTRESOURCEA(32515));  // IDI_WARNING
}
