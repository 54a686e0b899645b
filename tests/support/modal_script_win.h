// Drives the modal dialogs of this thread from a test: a script of steps, each waiting
// for a window with a given caption to show (the dialog opened last, or a message box
// over it) and then acting on it. The steps run from a thread timer, which every modal
// loop dispatches, so a step that posts a command opening another dialog is followed by
// the next step inside that dialog's loop. A script that does not finish in time ends
// the dialogs, so that a failing test ends too.
#pragma once

#include <deque>
#include <functional>
#include <string>

#include "util/win32.h"

class TModalScript {
  public:
    using Action = std::function<void(HWND window)>;

    TModalScript();
    TModalScript(const TModalScript&) = delete;
    TModalScript& operator=(const TModalScript&) = delete;
    ~TModalScript();

    // Adds a step: once a visible, enabled window of this thread captioned caption is there
    // (the newest such window), action runs on it. An action should post, not send, what
    // opens another modal loop.
    TModalScript& On(const std::string& caption, Action action);

    // True once every step ran.
    bool Done() const { return steps.empty(); }
    // True when the steps took too long: the dialogs of this thread were then ended.
    bool TimedOut() const { return timedOut; }

    static constexpr DWORD TimeLimitMs = 15000;

  private:
    struct Step {
        std::string caption;
        Action action;
    };
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    void RunReadyStep();

    std::deque<Step> steps;
    UINT_PTR timer = 0;
    DWORD started = 0;
    bool timedOut = false;
};

// The newest visible, enabled top-level window of this thread captioned caption, or none.
HWND FindThreadWindow(const std::string& caption);

// Posts the command of button id to dialog, as a click does.
void PostClick(HWND dialog, int id);

// The text of the message box window's message.
std::string MessageBoxText(HWND box);
// The icon the message box window shows, or none.
HICON MessageBoxIcon(HWND box);
// The system's warning icon, the one MB_ICONWARNING shows.
HICON WarningIcon();
