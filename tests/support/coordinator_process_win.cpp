/*
 * Drives a coordinator in another process through window messages. Launch finds the frame by
 * process id and title, and the handles it stores serve the later calls, so no object exists
 * without a visible frame. Commands that may open a modal box are posted, since sending them would
 * block the test that has to answer the box; questions that need a result are sent. Boxes are then
 * found by title through polling, and the end of the program is read from the child process.
 */
#include "tests/support/coordinator_process_win.h"

#include "dialogs/resource_ids.h"
#include "tests/support/modal_script_win.h"
#include "tests/support/wait_until_win.h"

namespace {

// Carries the search through the LPARAM of EnumWindows. The title is only borrowed for that call,
// and found stays null without a match.
struct WindowSearch {
    DWORD processId;
    const char* title;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char title[256] = {};
    // For a window of another process this reads the stored caption without sending it a message,
    // so a stopped program cannot block the search. Captions are cut at 255 characters.
    GetWindowTextA(window, title, sizeof title);
    if (owner == search->processId && std::string(title) == search->title &&
        IsWindowVisible(window)) {
        search->found = window;
        // Ends the enumeration, so the first match wins.
        return FALSE;
    }
    return TRUE;
}

// The panel: the frame's dialog child.
HWND PanelOf(HWND frame) {
    return FindWindowExA(frame, nullptr, "#32770", nullptr);
}

}  // namespace

HWND FindProcessWindow(DWORD processId, const char* title) {
    WindowSearch search{processId, title, nullptr};
    // EnumWindows also returns FALSE when the callback stops it, so only search.found tells the
    // outcome.
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::string CoordinatorProcess::ExePath() {
    return ProgramPath("coordinator.exe");
}

std::unique_ptr<CoordinatorProcess> CoordinatorProcess::Start(const std::string& homeDir,
                                                              uint32_t timeoutMs) {
    return Launch(ExePath(), "", homeDir, timeoutMs, true);
}

std::unique_ptr<CoordinatorProcess> CoordinatorProcess::StartProgram(const std::string& exePath,
                                                                     const std::string& args,
                                                                     const std::string& homeDir,
                                                                     uint32_t timeoutMs) {
    return Launch(exePath, args, homeDir, timeoutMs, false);
}

std::unique_ptr<CoordinatorProcess> CoordinatorProcess::Launch(const std::string& exePath,
                                                               const std::string& args,
                                                               const std::string& homeDir,
                                                               uint32_t timeoutMs, bool withPanel) {
    auto child = ChildProcess::Start(exePath, args, homeDir, false);
    if (child == nullptr) {
        return nullptr;
    }
    // Only the 20 ms waits are counted, so the real time can run somewhat over timeoutMs.
    for (uint32_t waited = 0; waited < timeoutMs; waited += 20) {
        HWND frame = FindProcessWindow(child->Id(), CoordinatorTitle);
        HWND panel = frame != nullptr ? PanelOf(frame) : nullptr;
        // A frame can be visible before its panel exists. With withPanel set, the loop then looks
        // again; without it the stored panel may be null.
        if (frame != nullptr && (panel != nullptr || !withPanel)) {
            return std::unique_ptr<CoordinatorProcess>(
                new CoordinatorProcess(std::move(child), frame, panel));
        }
        // Paces the loop and notices an early end in one step.
        if (child->Wait(20)) {
            return nullptr;  // it ended before it showed its window
        }
    }
    // Leaving here destroys child, which ends the program that showed no window.
    return nullptr;
}

std::optional<LookupResult> CoordinatorProcess::Lookup(uint32_t processId,
                                                       std::chrono::milliseconds timeout) const {
    // Registering the same name gives the same number in each process of the session, so once is
    // enough.
    static const UINT message = RegisterWindowMessageA(LookupMessageName);
    DWORD_PTR result = 0;
    // The return value tells whether an answer came and result holds the answer, so a lookup
    // answered with 0 stays distinct from none.
    if (!SendMessageTimeoutA(frame, message, 0, static_cast<LPARAM>(processId), SMTO_NORMAL,
                             static_cast<UINT>(timeout.count()), &result)) {
        return std::nullopt;
    }
    return static_cast<LookupResult>(result);
}

void CoordinatorProcess::MenuCommand(int commandId) const {
    // Returns before the command is handled; the caller has to wait for its effect.
    PostMessageA(frame, WM_COMMAND, MAKEWPARAM(commandId, 0), 0);
}

void CoordinatorProcess::Click(int controlId) const {
    // If the button's handler opens a modal box, this call lasts until that box is answered.
    SendMessageA(GetDlgItem(panel, controlId), BM_CLICK, 0, 0);
}

std::vector<std::string> CoordinatorProcess::TraceLines() const {
    HWND list = GetDlgItem(panel, IDC_TRACE_LOG);
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    std::vector<std::string> lines;
    for (LRESULT i = 0; i < count; ++i) {
        // Across processes only the wide form returns the text as asked.
        const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        // One more than the length, for the null that LB_GETTEXT writes. A failed length query
        // gives a negative number and is treated as empty.
        std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(wide.data()));
        wide.resize(static_cast<std::size_t>(length > 0 ? length : 0));
        std::string line(wide.size() * 2 + 1, '\0');
        // The length is passed without the null, so n counts the text alone.
        const int n =
            WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), line.data(),
                                static_cast<int>(line.size()), nullptr, nullptr);
        line.resize(static_cast<std::size_t>(n > 0 ? n : 0));
        lines.push_back(line);
    }
    return lines;
}

HWND CoordinatorProcess::Window(const std::string& title) const {
    return FindProcessWindow(child->Id(), title.c_str());
}

std::string CoordinatorProcess::ItemText(int controlId) const {
    HWND item = GetDlgItem(panel, controlId);
    const LRESULT length = SendMessageA(item, WM_GETTEXTLENGTH, 0, 0);
    std::string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    // GetWindowText would give another process's control only its caption.
    const int got = GetDlgItemTextA(panel, controlId, text.data(), static_cast<int>(text.size()));
    // Drops the null and any room left over.
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return text;
}

int CoordinatorProcess::Close(bool yes, const std::function<void()>& beforeAnswer) {
    // Posted, because the handler shows the question and would not return to a sender until it was
    // answered.
    PostMessageA(frame, WM_CLOSE, 0, 0);
    const DWORD id = child->Id();
    HWND box = nullptr;
    if (!WaitUntil([&] {
            box = FindProcessWindow(id, "Confirm");
            return box != nullptr;
        })) {
        return -1;
    }
    if (beforeAnswer) {
        beforeAnswer();
    }
    // The same message that a press of the button sends to its box.
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(yes ? IDYES : IDNO, BN_CLICKED), 0);
    if (!yes) {
        // Once the old question is gone, a later Close cannot mistake it for its own.
        WaitUntil([&] { return FindProcessWindow(id, "Confirm") == nullptr; });
        return 0;
    }
    const std::optional<uint32_t> code = child->Wait(10000);
    return code ? static_cast<int>(*code) : -1;
}

std::string CoordinatorProcess::AnswerBox(const std::string& title, int button) {
    const DWORD id = child->Id();
    HWND box = nullptr;
    if (!WaitUntil([&] {
            box = FindProcessWindow(id, title.c_str());
            return box != nullptr;
        })) {
        return "";
    }
    // Read before the answer, which destroys the box and its text.
    const std::string text = MessageBoxText(box);
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    // Watches this very window and not the title, as another box with the same title may follow.
    WaitUntil([&] { return !IsWindow(box); });
    return text;
}

int CoordinatorProcess::WaitForExit(uint32_t timeoutMs) {
    const std::optional<uint32_t> code = child->Wait(timeoutMs);
    return code ? static_cast<int>(*code) : -1;
}

void CoordinatorProcess::Kill() {
    // The child object keeps its process handle open after the end, so Windows cannot give this id
    // to another process during the wait.
    const DWORD id = child->Id();
    child->Terminate();
    WaitUntil([&] { return FindProcessWindow(id, CoordinatorTitle) == nullptr; });
}
