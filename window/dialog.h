// TDialog: a dialog built from a numbered dialog resource of the program (or from a
// template in memory), run modally or created modeless as a child window (for instance as
// a frame's client). Commands are dispatched through the dialog's command table: each
// class adds its responses in its constructor, and a class's responses are searched
// before those of its base, so a derived class can take over a command of its base.
//
// The life of a dialog: construct it; either Execute() it (modal, returns the id that
// ended it) or CreateAsChild() of a parent window (modeless); SetupWindow() runs once the
// controls exist, before the dialog shows; messages sent while the controls are made (an
// owner-drawn list box asking its item height) reach WindowProc before it. The base's own
// table answers IDOK (CanClose, then end with IDOK) and IDCANCEL (end with IDCANCEL); a
// modal dialog's system close acts as IDCANCEL. The C++ object outlives its window:
// Handle() is none once it is gone.
//
// Adding a dialog to the coordinator:
// 1. Its ids go into dialogs/resource_ids.h: IDD_ for the template, IDC_ for its
//    controls, and the CM_ of the menu command that opens it if there is none yet.
// 2. Its template goes into the resource script dialogs/coordinator.rc under its IDD_.
// 3. Its class goes into dialogs/ and derives from TDialog: the constructor passes the
//    IDD_ and adds the responses to its buttons (OnCommand), SetupWindow() fills the
//    controls. What the dialog decides (parsing and checking fields, the values it keeps
//    or hands back) goes into a portable file beside it that includes no Win32 header,
//    so it builds and is tested natively. dialogs/CMakeLists.txt lists both, the class
//    under if(WIN32).
// 4. Its command is registered in the coordinator window's constructor
//    (coord/coord_window_win.cpp): OnCommand(CM_..., ...) runs the dialog modally with
//    the window as its parent. Tests that show the dialog link harvex_resources.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "util/win32.h"
#include "window/window.h"

class TDialog : public TWindow {
  public:
    // A dialog on the program's dialog resource resourceId, owned by parent (may be none).
    TDialog(TWindow* parent, int resourceId);
    ~TDialog() override;

    // Runs the dialog modally. Returns the id passed to CloseWindow (IDOK, IDCANCEL, ...),
    // or -1 when the dialog could not be created.
    INT_PTR Execute();

    // Creates the dialog modeless as a bordered child of parentWindow, without caption,
    // at the parent's client origin, and shows it. Returns false when it could not be made.
    bool CreateAsChild(HWND parentWindow);

    // Ends a modal run with result, or destroys a modeless dialog.
    void CloseWindow(INT_PTR result);

    // WM_COMMAND goes through the command table; everything else is left to the system.
    std::optional<LRESULT> WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // The text of control id, or of the dialog itself for id 0 (any length).
    std::string ItemText(int id) const;
    void SetItemText(int id, const std::string& text);
    HWND Item(int id) const { return GetDlgItem(hwnd, id); }

  protected:
    // A dialog on a template held in memory (the bytes of a DLGTEMPLATE or DLGTEMPLATEEX).
    TDialog(TWindow* parent, std::vector<uint8_t> templateBytes);

    using CommandResponse = std::function<void(int id)>;
    // Adds a response for the commands firstId..lastId to this dialog's table. Responses
    // added later (by a derived class's constructor) are searched first.
    void OnCommand(int firstId, int lastId, CommandResponse response);
    void OnCommand(int id, CommandResponse response) { OnCommand(id, id, std::move(response)); }

    // Runs once the controls exist. The base does nothing.
    virtual void SetupWindow() {}

    // The default button responses of the base table.
    void CmOk();
    void CmCancel();

    TWindow* Parent() const { return parent; }
    bool IsModal() const { return modal; }

  private:
    struct CommandEntry {
        int firstId;
        int lastId;
        CommandResponse response;
    };

    static INT_PTR CALLBACK StaticDialogProc(HWND, UINT, WPARAM, LPARAM);
    // Runs the command through the table; returns false when no entry covers it.
    bool DispatchCommand(int id);
    // The template to build from: the resource's bytes, or the one held in memory.
    std::optional<std::vector<uint8_t>> TemplateBytes() const;

    TWindow* parent;
    int resourceId = 0;
    std::vector<uint8_t> memoryTemplate;
    std::vector<CommandEntry> commands;
    bool modal = false;
};
