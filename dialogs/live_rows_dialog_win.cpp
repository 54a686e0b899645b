/*
 * Keeps a list box in step with rows that a callback supplies. SetupWindow fills the box once and
 * starts a timer; each tick runs Refresh, which asks for the rows again and rebuilds the box when
 * they differ from the copy in shown.
 */
#include "dialogs/live_rows_dialog_win.h"

#include <algorithm>

#include "dialogs/resource_ids.h"

namespace {

constexpr UINT_PTR RefreshTimer = 1;
constexpr UINT RefreshEveryMs = 1000;

}  // namespace

TLiveRowsDialog::TLiveRowsDialog(TWindow* parent, std::string caption, RowSource rows)
    : TDialog(parent, IDD_LIVE_ROWS), caption(std::move(caption)), rows(std::move(rows)) {}

void TLiveRowsDialog::SetupWindow() {
    SetWindowTextA(hwnd, caption.c_str());
    Refresh();
    SetTimer(hwnd, RefreshTimer, RefreshEveryMs, nullptr);
}

std::optional<LRESULT> TLiveRowsDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TIMER && wParam == RefreshTimer) {
        Refresh();
        return 0;
    }
    if (msg == WM_DESTROY) {
        KillTimer(hwnd, RefreshTimer);
    }
    return TDialog::WindowProc(msg, wParam, lParam);
}

void TLiveRowsDialog::Refresh() {
    std::vector<std::string> now = rows();
    // Leaving unchanged rows alone spares the box a rebuild, and with it the loss of its
    // selection, every second.
    if (now == shown) {
        return;
    }
    shown = std::move(now);
    HWND box = Item(IDC_LIVE_ROWS);
    SendMessageA(box, WM_SETREDRAW, FALSE, 0);
    // Read before the reset, which scrolls the box back to the top.
    const LRESULT top = SendMessageA(box, LB_GETTOPINDEX, 0, 0);
    SendMessageA(box, LB_RESETCONTENT, 0, 0);
    int widest = 0;
    HDC dc = GetDC(box);
    // A fresh DC measures in the system font, so the box's own font is selected to get the widths
    // it really draws.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(box, WM_GETFONT, 0, 0)));
    for (const std::string& row : shown) {
        SendMessageA(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row.c_str()));
        SIZE size{};
        GetTextExtentPoint32A(dc, row.c_str(), static_cast<int>(row.size()), &size);
        widest = std::max(widest, static_cast<int>(size.cx));
    }
    SelectObject(dc, old);
    ReleaseDC(box, dc);
    SendMessageA(box, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 8), 0);
    if (top != LB_ERR) {
        SendMessageA(box, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
    }
    SendMessageA(box, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(box, nullptr, TRUE);
}
