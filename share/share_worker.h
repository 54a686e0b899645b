// TShareWorker: the two threads that run the sharing engine's network part, so that the
// window's thread never waits on the network: the link's (connecting, the checks,
// publishing the outbox) and the reader's (a blocking read of the others' entries, on a
// connection of its own, so that an entry arrives as soon as the server has it). When a
// step brings something for the window (new entries, a change of the link's state) it
// calls wake, at most once until the window says it took it (Woken); the Win32
// coordinator's wake posts a message to its window, which applies at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class ShareEngine;

class TShareWorker {
  public:
    // How long the link waits for new entries or settings before it looks again (the
    // server's epoch is checked every few seconds), and how long one read blocks at the
    // server. Neither bounds how soon an entry goes out or comes in.
    static constexpr int32_t LinkWaitMs = 1000;
    static constexpr int32_t ReadBlockMs = 5000;

    // Starts the threads. REQUIRES: engine outlives the worker; wake may be called on
    // either thread and must only post (never touch the lists or wait on the window).
    TShareWorker(ShareEngine& engine, std::function<void()> wake);
    // Stops the engine's network part and waits for the threads, which end within
    // TcpSocket::InterruptSliceMs whatever the server does (a host name that is still
    // being resolved excepted).
    ~TShareWorker();
    TShareWorker(const TShareWorker&) = delete;
    TShareWorker& operator=(const TShareWorker&) = delete;

    // Window thread, before it applies what the engine read: the next news wakes again.
    void Woken() { wakePending.store(false); }

  private:
    void Wake();

    ShareEngine& engine;
    std::function<void()> wake;
    std::atomic<bool> stopping{false};
    std::atomic<bool> wakePending{false};
    std::thread link;
    std::thread reader;
};
