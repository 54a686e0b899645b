/*
 * Lays out a small dialog template byte by byte and runs it as a one-line text prompt.
 * PromptTemplate builds the bytes for the TDialog constructor, SetupWindow fills the edit field,
 * and CanClose copies its text back while the control still exists.
 */
#include "window/input_dialog.h"

#include <cstdint>
#include <vector>

namespace {

// Writes a DLGTEMPLATE and its items into a byte vector (WORD and DWORD aligned as the
// dialog manager requires).
class TemplateWriter {
  public:
    void Word(uint16_t value) {
        bytes.push_back(static_cast<uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
    void Dword(uint32_t value) {
        Word(static_cast<uint16_t>(value & 0xFFFF));
        Word(static_cast<uint16_t>(value >> 16));
    }
    // A zero-terminated UTF-16 text; the ANSI text is widened through the code page.
    void Text(const std::string& text) {
        // The count includes the terminator: "OK" gives 3, hence 6 bytes. When the conversion
        // fails, a lone terminator is written, so the template stays well formed.
        int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
        std::vector<wchar_t> wide(static_cast<std::size_t>(n > 0 ? n : 1), L'\0');
        if (n > 0) {
            MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), n);
        }
        for (wchar_t c : wide) {
            Word(static_cast<uint16_t>(c));
        }
    }
    void AlignDword() {
        while (bytes.size() % 4 != 0) {
            bytes.push_back(0);
        }
    }
    // One control of a predefined class (0x0080 button, 0x0081 edit, 0x0082 static).
    void Item(uint32_t itemStyle, short x, short y, short cx, short cy, uint16_t id, uint16_t atom,
              const std::string& text) {
        // Each item must start on a DWORD boundary, counted from the template's start: after 22
        // bytes two zeros are added.
        AlignDword();
        Dword(itemStyle | WS_CHILD | WS_VISIBLE);
        Dword(0);
        for (short v : {x, y, cx, cy}) {
            Word(static_cast<uint16_t>(v));
        }
        Word(id);
        // 0xFFFF announces that a class atom follows instead of a class name.
        Word(0xFFFF);
        Word(atom);
        Text(text);
        Word(0);  // no creation data
    }

    std::vector<uint8_t> bytes;
};

std::vector<uint8_t> PromptTemplate(const std::string& caption, const std::string& prompt) {
    TemplateWriter w;
    w.Dword(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU);
    w.Dword(0);
    // Must equal the number of Item calls below, or the dialog manager misreads the template.
    w.Word(4);  // controls
    for (short v : {0, 0, 186, 58}) {
        w.Word(static_cast<uint16_t>(v));
    }
    w.Word(0);  // no menu
    w.Word(0);  // the standard dialog class
    w.Text(caption);
    // Font size and face name are present only because the style has DS_SETFONT.
    w.Word(8);
    w.Text("MS Sans Serif");
    w.Item(SS_LEFT, 7, 7, 172, 10, TInputDialog::PromptId, 0x0082, prompt);
    // The first control with WS_TABSTOP, so it gets the focus when the dialog opens.
    w.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 19, 172, 13, TInputDialog::EditId, 0x0081,
           "");
    // The buttons end at the right margin: 75 + 50 = 125, a gap of 4, then 129 + 50 = 179, leaving
    // 7 of 186.
    w.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 75, 38, 50, 14, IDOK, 0x0080, "OK");
    w.Item(BS_PUSHBUTTON | WS_TABSTOP, 129, 38, 50, 14, IDCANCEL, 0x0080, "Cancel");
    return std::move(w.bytes);
}

}  // namespace

// A maxChars below 1 becomes 1, because EM_LIMITTEXT takes 0 as its default limit.
TInputDialog::TInputDialog(TWindow* parent, const std::string& caption, const std::string& prompt,
                           std::string initialText, int maxChars)
    : TDialog(parent, PromptTemplate(caption, prompt)),
      text(std::move(initialText)),
      maxChars(maxChars > 0 ? maxChars : 1) {}

void TInputDialog::SetupWindow() {
    SendDlgItemMessageA(hwnd, EditId, EM_LIMITTEXT, static_cast<WPARAM>(maxChars), 0);
    SetItemText(EditId, text);
    // Selects the whole text, so typing replaces it.
    SendDlgItemMessageA(hwnd, EditId, EM_SETSEL, 0, -1);
}

// Runs on OK through CmOk; Cancel skips it, which leaves text unchanged.
bool TInputDialog::CanClose() {
    text = ItemText(EditId);
    return true;
}
