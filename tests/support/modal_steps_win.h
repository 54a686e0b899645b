// Driving a modal dialog of this process from inside its own loop: a step scheduled
// before Execute() (or before the action that opens a nested message box) runs once that
// loop is turning, on this thread. Steps may schedule further steps, so a test can act in
// a dialog, then in the message box that the action opened, then in the dialog again.
#pragma once

#include <functional>
#include <string>

#include "util/win32.h"

// Runs step once, about delayMs from now, from whichever message loop is then turning.
void RunSoon(std::function<void()> step, unsigned delayMs = 20);

// Sends the command id to window, as a button or menu of it would.
void Command(HWND window, int id);

// The visible top-level dialog of this process titled caption and owned by owner (any
// owner when none), or none.
HWND FindDialog(const std::string& caption, HWND owner = nullptr);

// Runs step on the dialog of FindDialog(caption, owner) once it shows: a modal loop shows
// its dialog only when its queue first runs empty, which under load can come after a step
// scheduled before it. step gets none when the dialog did not show within ten seconds.
void WhenShown(const std::string& caption, std::function<void(HWND)> step, HWND owner = nullptr);

// The text of window.
std::string WindowText(HWND window);

// Presses and releases key as the keyboard would, while window (a top-level window of any
// process) is the active one: the key goes to the control with the focus in it. Every
// program on the desktop may take the foreground at any moment, so the key is sent only
// once window holds it, and sent again when window is of this thread and lost it before
// the key was queued. False when window never held the foreground for a few seconds.
bool PressKeyIn(HWND window, WORD key);
