/*
 * Checks the condition first, then alternates draining the message queue with 10 ms sleeps, so a
 * condition that already holds returns at once, with no message dispatched.
 */
#include "tests/support/wait_until_win.h"

#include <thread>

#include "util/win32.h"

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&msg);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
