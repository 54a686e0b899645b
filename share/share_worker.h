// TShareWorker: the thread that runs the sharing engine's network part (connecting,
// publishing the outbox, reading the others' entries) so that the window's thread never
// waits on the network. When a step brings something for the window (new entries, a
// change of the link's state) it calls wake, at most once until the window says it took
// it (Woken); the Win32 coordinator's wake posts a message to its window.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class ShareEngine;

class TShareWorker {
  public:
    // How long one network step waits for new entries before it looks again.
    static constexpr int32_t StepWaitMs = 15;

    // Starts the thread. REQUIRES: engine outlives the worker; wake may be called on the
    // worker's thread and must only post (never touch the lists or wait on the window).
    TShareWorker(ShareEngine& engine, std::function<void()> wake);
    // Stops the engine's network part and waits for the thread, which ends within a step
    // (at most StepWaitMs and the connect time-out).
    ~TShareWorker();
    TShareWorker(const TShareWorker&) = delete;
    TShareWorker& operator=(const TShareWorker&) = delete;

    // Window thread, before it applies what the engine read: the next news wakes again.
    void Woken() { wakePending.store(false); }

  private:
    void Run();

    ShareEngine& engine;
    std::function<void()> wake;
    std::atomic<bool> stopping{false};
    std::atomic<bool> wakePending{false};
    std::thread thread;
};
