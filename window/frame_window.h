// TFrameWindow: a top-level window with a caption and a menu that hosts one client window
// (a TDialog created as its child). With shrink-to-client the frame sizes itself so that
// its client area fits the client exactly, and a resizable frame can then not be made
// smaller than that. The client always fills the frame's client area. The frame routes
// menu commands to the client, asks the client's CanClose before it closes, and ends the
// message loop when destroyed.
#pragma once

#include <memory>
#include <string>

#include "util/win32.h"
#include "window/dialog.h"
#include "window/window.h"

class TFrameWindow : public TWindow {
  public:
    // A frame titled title around client (owned). The window is made by Create().
    TFrameWindow(std::string title, std::unique_ptr<TDialog> client, bool shrinkToClient);
    ~TFrameWindow() override;

    // Styles the window is created with; change them before Create().
    DWORD style = WS_OVERLAPPEDWINDOW;
    // Assigns the program's menu resource menuId (before or after Create()).
    void AssignMenu(int menuId);

    // Creates the frame and its client and shows it with showCommand.
    // Returns false when either window could not be made.
    bool Create(int showCommand);

    TDialog* Client() const { return client.get(); }

    // Commands go to the client, WM_CLOSE asks the client, WM_SIZE sizes it, WM_DESTROY
    // ends the loop.
    std::optional<LRESULT> WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  protected:
    // Once the frame is made and fitted, before it shows: may move and size it, and
    // returns the show command to use (the base: showCommand, leaving it where it is).
    virtual int PlaceBeforeShow(int showCommand) { return showCommand; }

  private:
    static LRESULT CALLBACK StaticWindowProc(HWND, UINT, WPARAM, LPARAM);
    // Sizes the frame to fit the client window.
    void FitToClient();

    std::string title;
    std::unique_ptr<TDialog> client;
    bool shrinkToClient;
    int menuId = 0;
    SIZE fittedSize{};  // the size that fits the client, once fitted
};
