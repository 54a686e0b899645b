// THelpDialog: the base of the dialogs that open the help file. It carries the dialog's
// help topic and, optionally, a table of per-control topics. The help key F1 (WM_HELP)
// and the Help command (CM_HELP) hand the topic to the system help viewer on the help
// file that start-up found (HelpFilePath). When start-up found none, the help's own text
// for the topic, which the program carries, shows in a window of its own that also says
// the help file is missing (THelpTextDialog); for a topic without such a text a message
// box says only that. Either way the dialog stays open.
#pragma once

#include <cstdint>
#include <optional>

#include "util/win32.h"
#include "window/dialog.h"

// Per-control help topics as the help viewer takes them with HELP_WM_HELP: pairs of a
// control id and a topic, ending with a pair of zeros.
using HelpTable = const DWORD*;

class THelpDialog : public TDialog {
  public:
    // A dialog on resourceId, owned by parent, with its help topic and per-control topics
    // (none: every request opens helpContext). The table must outlive the dialog.
    THelpDialog(TWindow* parent, int resourceId, uint32_t helpContext,
                HelpTable helpTable = nullptr);

    // WM_HELP goes to EvHelp; everything else as for any dialog.
    std::optional<LRESULT> WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    uint32_t HelpContext() const { return helpContext; }

  protected:
    // CM_HELP: the dialog's own topic.
    void CmHelp();
    // Help asked for what info names: that control's topic from the table when it names a
    // window other than the dialog and there is a table, else the dialog's own topic.
    // Answers 0.
    LRESULT EvHelp(const HELPINFO& info);

  private:
    uint32_t helpContext;
    HelpTable helpTable;
};

// The message and caption shown when no help file was found at start-up.
inline constexpr const char* MissingHelpFileText = "Unable to find help file NEWSHELP.HLP";
inline constexpr const char* MissingHelpFileCaption = "Error";

// Opens topic of the help file for window; without a help file, shows its shipped text
// over window, or says that the file is missing.
void ShowHelpContext(HWND window, uint32_t topic);
// Opens the topic that table gives control; without a help file, the same for that topic.
void ShowControlHelp(HWND control, HelpTable table);

// The call that hands a request to the system help viewer: WinHelpA. Its result is not
// looked at. Tests put a recorder in its place; the program never changes it.
using HelpViewerCall = BOOL(WINAPI*)(HWND window, LPCSTR helpFile, UINT command, ULONG_PTR data);
extern HelpViewerCall CallHelpViewer;
