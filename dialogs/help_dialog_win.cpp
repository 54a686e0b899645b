#include "dialogs/help_dialog_win.h"

#include "dialogs/help_text_dialog_win.h"
#include "dialogs/resource_ids.h"
#include "util/help_file.h"

HelpViewerCall CallHelpViewer = WinHelpA;

namespace {

// Hands command and data to the help viewer. Without a help file it shows the text that
// the program carries for topic in a window of its own over window, or, for a topic
// without one, says over window that there is no help file.
void AskHelpViewer(HWND window, UINT command, ULONG_PTR data, uint32_t topic) {
    if (!HelpFilePath) {
        if (!ShowShippedHelp(window, topic)) {
            MessageBoxA(window, MissingHelpFileText, MissingHelpFileCaption,
                        MB_OK | MB_ICONEXCLAMATION);
        }
        return;
    }
    CallHelpViewer(window, HelpFilePath->c_str(), command, data);
}

// The topic that table gives control; 0 when it gives none.
uint32_t TableTopic(HWND control, HelpTable table) {
    const DWORD id = static_cast<DWORD>(GetDlgCtrlID(control));
    for (HelpTable pair = table; pair != nullptr && (pair[0] != 0 || pair[1] != 0); pair += 2) {
        if (pair[0] == id) {
            return pair[1];
        }
    }
    return 0;
}

}  // namespace

void ShowHelpContext(HWND window, uint32_t topic) {
    AskHelpViewer(window, HELP_CONTEXT, topic, topic);
}

void ShowControlHelp(HWND control, HelpTable table) {
    AskHelpViewer(control, HELP_WM_HELP, reinterpret_cast<ULONG_PTR>(table),
                  TableTopic(control, table));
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
