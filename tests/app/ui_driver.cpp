// Drives a running coordinator's windows from another process of its prefix, as its user
// would, and reads what they show, for the sharing tests (tests/app/share_tools_test.sh):
//   ui_driver wait CAPTION            waits (up to 30 s) for a top-level window titled CAPTION
//   ui_driver gone CAPTION            waits (up to 30 s) until no window is titled CAPTION
//   ui_driver click CAPTION ID        posts command ID (a button or a menu command) to it
//   ui_driver settext CAPTION ID TEXT sets the text of its control ID (searched among all its
//                                     descendants)
//   ui_driver text CAPTION ID         prints the text of control ID (0: of the window)
//   ui_driver rows CAPTION ID         prints the rows of list box ID, one a line
//   ui_driver message CAPTION         prints the text of the message box titled CAPTION
// Exits 0 on success, 1 when the window or control is not there, 2 on bad arguments.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "util/win32.h"

namespace {

HWND WaitFor(const char* caption) {
    for (int i = 0; i < 300; ++i) {
        if (HWND window = FindWindowA(nullptr, caption)) {
            return window;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}

struct Search {
    int id;
    HWND found;
};

BOOL CALLBACK FindChild(HWND child, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    if (GetDlgCtrlID(child) == search->id) {
        search->found = child;
        return FALSE;
    }
    return TRUE;
}

// Control id among the window's descendants (the coordinator's panel is its frame's child).
HWND Control(HWND window, int id) {
    if (id == 0) {
        return window;
    }
    Search search{id, nullptr};
    EnumChildWindows(window, FindChild, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The wide text as the ANSI code page has it.
std::string Narrow(const wchar_t* wide) {
    const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(bytes > 0 ? bytes : 1), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide, -1, text.data(), bytes, nullptr, nullptr);
    text.resize(std::strlen(text.c_str()));
    return text;
}

// Texts are asked for in their wide form: across processes that is the form Wine hands
// back whole whatever the window's own.
std::string TextOf(HWND control) {
    const LRESULT length = SendMessageW(control, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0) + 64, L'\0');
    SendMessageW(control, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    return Narrow(text.c_str());
}

void Print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        return 2;
    }
    const std::string command = argv[1];
    if (command == "gone") {
        for (int i = 0; i < 300; ++i) {
            if (FindWindowA(nullptr, argv[2]) == nullptr) {
                return 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return 1;
    }
    HWND window = WaitFor(argv[2]);
    if (window == nullptr) {
        std::fprintf(stderr, "ui_driver: no window titled %s\n", argv[2]);
        return 1;
    }
    if (command == "wait") {
        return 0;
    }
    if (command == "message") {
        HWND text = GetDlgItem(window, 0xFFFF);  // a message box's text
        if (text == nullptr) {
            return 1;
        }
        Print(TextOf(text));
        return 0;
    }
    if (argc < 4) {
        return 2;
    }
    const int id = std::atoi(argv[3]);
    if (command == "click") {
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
        return 0;
    }
    HWND control = Control(window, id);
    if (control == nullptr) {
        std::fprintf(stderr, "ui_driver: no control %d in %s\n", id, argv[2]);
        return 1;
    }
    if (command == "settext" && argc == 5) {
        SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(argv[4]));
        return 0;
    }
    if (command == "text") {
        Print(TextOf(control));
        return 0;
    }
    if (command == "rows") {
        const LRESULT count = SendMessageA(control, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            const LRESULT length = SendMessageW(control, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
            if (length < 0) {
                continue;
            }
            std::wstring wide(static_cast<std::size_t>(length) + 64, L'\0');
            SendMessageW(control, LB_GETTEXT, static_cast<WPARAM>(i),
                         reinterpret_cast<LPARAM>(wide.data()));
            const std::string row = Narrow(wide.c_str());
            Print(row);
        }
        return 0;
    }
    return 2;
}
