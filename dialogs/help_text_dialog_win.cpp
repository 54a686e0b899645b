/*
 * Finds a topic's text among the program's own resources, turns its line ends into the form an
 * edit control needs, and shows it in a dialog. ShowShippedHelp drives the sequence: it looks the
 * text up first, so that a topic without one creates no window, then moves the text into the
 * dialog, which fills its controls in SetupWindow.
 */
#include "dialogs/help_text_dialog_win.h"

#include "dialogs/help_dialog_win.h"
#include "dialogs/resource_ids.h"

namespace {

// A window of another part of the program (a dialog's control, say) as a dialog's owner.
class OwnerWindow final : public TWindow {
  public:
    // Sets just the handle, which lets a bare HWND serve where TDialog wants a TWindow.
    explicit OwnerWindow(HWND window) { hwnd = window; }
    std::optional<LRESULT> WindowProc(UINT, WPARAM, LPARAM) override { return std::nullopt; }
};

}  // namespace

std::optional<std::string> ShippedHelpText(uint32_t topic) {
    if (topic == 0 || topic > 0xFFFF) {
        return std::nullopt;  // a resource is named by a 16-bit number
    }
    HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(topic), HelpTextResourceType);
    HGLOBAL loaded = found != nullptr ? LoadResource(nullptr, found) : nullptr;
    const char* bytes =
        loaded != nullptr ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    // A failed find or load passes null down the chain, so this one test covers the three steps.
    if (bytes == nullptr) {
        return std::nullopt;
    }
    const DWORD size = SizeofResource(nullptr, found);
    std::string text;
    text.reserve(size + size / 16);
    for (DWORD i = 0; i < size; ++i) {
        // A lone LF gains a CR and an existing CR LF stays as it is: "a\nb\r\n" becomes
        // "a\r\nb\r\n". The test for i == 0 keeps bytes[i - 1] inside the resource.
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
            text += '\r';
        }
        text += bytes[i];
    }
    return text;
}

THelpTextDialog::THelpTextDialog(TWindow* parent, std::string text)
    : TDialog(parent, IDD_HELP_TEXT), text(std::move(text)) {}

void THelpTextDialog::SetupWindow() {
    // Without a line break end is npos, and substr then takes the whole text.
    const std::size_t end = text.find_first_of("\r\n");
    SetWindowTextA(hwnd, ("Help: " + text.substr(0, end)).c_str());
    SetItemText(IDC_HELP_TEXT_NOTE,
                std::string(MissingHelpFileText) +
                    " (looked for at start-up in the coordinator's home and in its help "
                    "folder). This is the help's text for this topic:");
    SetItemText(IDC_HELP_TEXT_BODY, text);
}

bool ShowShippedHelp(HWND owner, uint32_t topic) {
    std::optional<std::string> text = ShippedHelpText(topic);
    if (!text) {
        return false;
    }
    OwnerWindow ownerWindow(owner);
    THelpTextDialog dialog(owner != nullptr ? &ownerWindow : nullptr, std::move(*text));
    dialog.Execute();
    return true;
}
