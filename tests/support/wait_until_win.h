// Waiting for something another process or a window of this one does, without stalling
// this thread's windows: the wait pumps this thread's messages.
#pragma once

#include <chrono>
#include <functional>

// Waits until done() holds or timeout passes, pumping this thread's messages between
// tries. Returns done()'s last answer.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
