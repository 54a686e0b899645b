#include "dialogs/help_dialog_win.h"

#include "dialogs/resource_ids.h"
#include "util/help_file.h"

HelpViewerCall CallHelpViewer = WinHelpA;

namespace {

// Hands command and data to the help viewer, or says over window that there is no help
// file.
void AskHelpViewer(HWND window, UINT command, ULONG_PTR data) {
    if (!HelpFilePath) {
        MessageBoxA(window, MissingHelpFileText, MissingHelpFileCaption,
                    MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    CallHelpViewer(window, HelpFilePath->c_str(), command, data);
}

}  // namespace

void ShowHelpContext(HWND window, uint32_t topic) {
    AskHelpViewer(window, HELP_CONTEXT, topic);
}

void ShowControlHelp(HWND control, HelpTable table) {
    AskHelpViewer(control, HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(table));
}

THelpDialog::THelpDialog(TWindow* parent, int resourceId, uint32_t helpContext, HelpTable helpTable)
    : TDialog(parent, resourceId), helpContext(helpContext), helpTable(helpTable) {
    OnCommand(CM_HELP, [this](int) { CmHelp(); });
}

std::optional<LRESULT> THelpDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_HELP && lParam != 0) {
        return EvHelp(*reinterpret_cast<const HELPINFO*>(lParam));
    }
    return TDialog::WindowProc(msg, wParam, lParam);
}

void THelpDialog::CmHelp() {
    ShowHelpContext(hwnd, helpContext);
}

LRESULT THelpDialog::EvHelp(const HELPINFO& info) {
    // A menu's help names a menu, not a window: that is the dialog's own topic too.
    HWND asked = static_cast<HWND>(info.hItemHandle);
    if (info.iContextType == HELPINFO_WINDOW && asked != hwnd && helpTable != nullptr) {
        ShowControlHelp(asked, helpTable);
    } else {
        ShowHelpContext(hwnd, helpContext);
    }
    return 0;
}
