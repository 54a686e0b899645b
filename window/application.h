// TApplication: the program's application object. Run() calls InitMainWindow() once, which
// must hand over the main window with SetMainWindow(); Run() then creates and shows that
// window and runs the message loop until the main window is destroyed. Keyboard input for
// the main window's client dialog (Tab, arrows, Escape) goes through the dialog manager.
#pragma once

#include <cstdint>
#include <memory>

#include "window/frame_window.h"

class TApplication {
  public:
    TApplication() = default;
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;
    virtual ~TApplication() = default;

    // What Run returns when no main window could be made.
    static constexpr int NoMainWindow = 1;

    // Builds and shows the main window and runs the message loop.
    // Returns the exit code of the quit message, or NoMainWindow (then CreateError says
    // why, 0 when the system gave no reason).
    int Run(int showCommand);
    uint32_t CreateError() const { return createError; }

    TFrameWindow* MainWindow() const { return mainWindow.get(); }

  protected:
    // The hook that builds the main window (and calls SetMainWindow).
    virtual void InitMainWindow() = 0;
    void SetMainWindow(std::unique_ptr<TFrameWindow> frame) { mainWindow = std::move(frame); }

  private:
    std::unique_ptr<TFrameWindow> mainWindow;
    uint32_t createError = 0;
};
