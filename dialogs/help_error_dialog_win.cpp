/*
 * Puts a message and caption into a dialog that inherits its Help handling: the texts are cut and
 * copied at construction and reach the controls in SetupWindow, once the window exists.
 */
#include "dialogs/help_error_dialog_win.h"

#include "dialogs/resource_ids.h"

// Both members are copies, so the caller's views need not outlive this constructor.
THelpErrorDialog::THelpErrorDialog(TWindow* parent, uint32_t helpContext,
                                   std::string_view messageText, std::string_view caption)
    : THelpDialog(parent, IDD_HELP_ERROR, helpContext),
      messageText(messageText.substr(0, MaxTextChars)),
      caption(caption.substr(0, MaxTextChars)) {}

void THelpErrorDialog::SetupWindow() {
    SetWindowTextA(hwnd, caption.c_str());
    SetItemText(IDC_HELP_ERROR_TEXT, messageText);
}

void ShowHelpError(TWindow* parent, std::string_view text, std::string_view caption,
                   uint32_t helpContext) {
    THelpErrorDialog dialog(parent, helpContext, text, caption);
    dialog.Execute();
}
