#include "window/frame_window.h"

namespace {

constexpr const char* FrameClassName = "HarvexFrameWindow";

bool RegisterFrameClass(WNDPROC proc) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    // The class is registered once per process; a second frame finds it here and registering again
    // would fail.
    if (GetClassInfoExA(GetModuleHandleA(nullptr), FrameClassName, &wc)) {
        return true;
    }
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
    wc.hIcon = LoadIconA(nullptr, MAKEINTRESOURCEA(32512));      // IDI_APPLICATION
    // A system colour given as a class brush must be its index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = FrameClassName;
    return RegisterClassExA(&wc) != 0;
}

}  // namespace

TFrameWindow::TFrameWindow(std::string title, std::unique_ptr<TDialog> client, bool shrinkToClient)
    : title(std::move(title)), client(std::move(client)), shrinkToClient(shrinkToClient) {}

TFrameWindow::~TFrameWindow() {
    if (hwnd != nullptr) {
        // With the link cut, WM_DESTROY no longer reaches WindowProc, so deleting a frame whose
        // window still exists posts no quit message. The client object is still alive while its
        // child window is destroyed, as members go after this body.
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
        DestroyWindow(hwnd);
        hwnd = nullptr;
    }
}

void TFrameWindow::AssignMenu(int id) {
    menuId = id;
    if (hwnd != nullptr) {
        HMENU old = GetMenu(hwnd);
        SetMenu(hwnd, LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id)));
        // SetMenu does not destroy the menu it replaces, and a menu no longer attached to a window
        // is not freed with it.
        if (old != nullptr) {
            DestroyMenu(old);
        }
    }
}

bool TFrameWindow::Create(int showCommand) {
    if (!RegisterFrameClass(StaticWindowProc)) {
        return false;
    }
    HMENU menu =
        menuId != 0 ? LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(menuId)) : nullptr;
    HWND made = CreateWindowExA(0, FrameClassName, title.c_str(), style, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, menu,
                                GetModuleHandleA(nullptr), this);
    if (made == nullptr) {
        const DWORD error = GetLastError();  // kept for the caller past the clean-up
        if (menu != nullptr) {
            DestroyMenu(menu);
        }
        SetLastError(error);
        return false;
    }
    if (client && !client->CreateAsChild(made)) {
        const DWORD error = GetLastError();
        DestroyWindow(made);
        SetLastError(error);
        return false;
    }
    if (shrinkToClient) {
        FitToClient();
    }
    ShowWindow(made, PlaceBeforeShow(showCommand));
    UpdateWindow(made);
    if (client && client->Handle() != nullptr) {
        SetFocus(client->Handle());
    }
    return true;
}

void TFrameWindow::FitToClient() {
    if (!client || client->Handle() == nullptr) {
        return;
    }
    // Measured before the frame is resized, because the WM_SIZE that follows stretches the client
    // to the frame's client area and the wanted size would be lost.
    RECT inner{};
    GetWindowRect(client->Handle(), &inner);
    RECT outer{0, 0, inner.right - inner.left, inner.bottom - inner.top};
    DWORD exStyle = static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_EXSTYLE));
    AdjustWindowRectEx(&outer, style, GetMenu(hwnd) != nullptr, exStyle);
    SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A menu bar that wraps onto a second line takes client height: fit again if so.
    RECT area{};
    GetClientRect(hwnd, &area);
    // AdjustWindowRectEx reckons with a menu bar of one line. If the client is 200 high and the
    // client area comes out at 180, missing is 20 and the frame grows by 20.
    int missing = (inner.bottom - inner.top) - (area.bottom - area.top);
    if (missing > 0) {
        SetWindowPos(hwnd, nullptr, 0, 0, outer.right - outer.left,
                     outer.bottom - outer.top + missing,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT fitted{};
    GetWindowRect(hwnd, &fitted);
    // Set last: while cx is 0, WM_GETMINMAXINFO imposes no limit, so the sizing above is not held
    // back by it.
    fittedSize = {fitted.right - fitted.left, fitted.bottom - fitted.top};
}

std::optional<LRESULT> TFrameWindow::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_COMMAND:
            if (client && client->Handle() != nullptr) {
                // Called directly, not sent as a message, so the client's command table answers
                // the frame's menu commands too. A command nobody takes gives 0.
                return client->WindowProc(msg, wParam, lParam).value_or(0);
            }
            return 0;
        case WM_CLOSE:
            if (!client || client->CanClose()) {
                DestroyWindow(hwnd);
            }
            return 0;
        case WM_SIZE:
            // Minimising reports an empty client area; passing that on would shrink the client to
            // nothing. Otherwise lParam holds the new client width and height.
            if (client && client->Handle() != nullptr && wParam != SIZE_MINIMIZED) {
                SetWindowPos(client->Handle(), nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam),
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return 0;
        case WM_GETMINMAXINFO:
            if (fittedSize.cx > 0) {
                auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
                info->ptMinTrackSize.x = fittedSize.cx;
                info->ptMinTrackSize.y = fittedSize.cy;
                return 0;
            }
            return std::nullopt;
        case WM_SETFOCUS:
            if (client && client->Handle() != nullptr) {
                SetFocus(client->Handle());
                return 0;
            }
            return std::nullopt;
        case WM_DESTROY:
            // Ends the loop in TApplication::Run, which then returns this 0.
            PostQuitMessage(0);
            return 0;
        default:
            return std::nullopt;
    }
}

LRESULT CALLBACK TFrameWindow::StaticWindowProc(HWND window, UINT msg, WPARAM wParam,
                                                LPARAM lParam) {
    // WM_NCCREATE brings the object passed to CreateWindowExA. A WM_GETMINMAXINFO arrives even
    // earlier, finds no object and gets the default handling below.
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* self = static_cast<TFrameWindow*>(create->lpCreateParams);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->hwnd = window;
    }
    auto* self = reinterpret_cast<TFrameWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcA(window, msg, wParam, lParam);
    }
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        self->hwnd = nullptr;
        return DefWindowProcA(window, msg, wParam, lParam);
    }
    std::optional<LRESULT> result = self->WindowProc(msg, wParam, lParam);
    // Uses no member of self, as the handler may have destroyed the window.
    return result ? *result : DefWindowProcA(window, msg, wParam, lParam);
}
