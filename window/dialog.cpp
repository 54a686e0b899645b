/*
 * Builds dialogs from a resource or a template in memory and ties each window to its C++ object.
 * Execute and CreateAsChild both take a copy of the template from TemplateBytes, park the object
 * in creatingDialog and also pass it as the creation parameter; StaticDialogProc picks it up from
 * whichever comes first and keeps it in DWLP_USER. From then on messages go to WindowProc, and
 * WM_COMMAND on through the command table, whose responses may end in CloseWindow. The link runs
 * both ways, and both ends are cleared on WM_NCDESTROY or in the destructor.
 */
#include "window/dialog.h"

#include <cstring>
#include <utility>

namespace {

constexpr uint16_t ExtendedSignature = 0xFFFF;

// Where the style and the extended style of a template sit: a DLGTEMPLATEEX begins with
// its version 1 and the signature 0xFFFF, a DLGTEMPLATE with its style.
struct StyleOffsets {
    std::size_t style;
    std::size_t exStyle;
};

// Asks for the whole fixed header before giving offsets: 18 bytes for a DLGTEMPLATE, 26 for a
// DLGTEMPLATEEX. In the latter the version, signature and help id fill bytes 0 to 7, so the
// extended style sits at 8 and the style at 12.
std::optional<StyleOffsets> FindStyleOffsets(const std::vector<uint8_t>& bytes) {
    if (bytes.size() < 18) {
        return std::nullopt;
    }
    uint16_t signature = 0;
    std::memcpy(&signature, bytes.data() + 2, sizeof signature);
    if (signature == ExtendedSignature) {
        return bytes.size() < 26 ? std::nullopt : std::optional(StyleOffsets{12, 8});
    }
    return StyleOffsets{0, 4};
}

// Turns a top-level dialog template into one for a bordered child without caption.
bool MakeChildTemplate(std::vector<uint8_t>& bytes) {
    auto offsets = FindStyleOffsets(bytes);
    if (!offsets) {
        return false;
    }
    DWORD style = 0;
    DWORD exStyle = 0;
    std::memcpy(&style, bytes.data() + offsets->style, sizeof style);
    std::memcpy(&exStyle, bytes.data() + offsets->exStyle, sizeof exStyle);
    // WS_POPUP has to go because it cannot be combined with WS_CHILD. WS_VISIBLE goes so that the
    // dialog stays hidden until CreateAsChild has placed it.
    style &= ~static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME |
                                 WS_MINIMIZEBOX | WS_MAXIMIZEBOX | DS_MODALFRAME | WS_VISIBLE);
    style |= WS_CHILD | WS_BORDER | WS_CLIPSIBLINGS;
    exStyle &= ~static_cast<DWORD>(WS_EX_DLGMODALFRAME | WS_EX_WINDOWEDGE);
    std::memcpy(bytes.data() + offsets->style, &style, sizeof style);
    std::memcpy(bytes.data() + offsets->exStyle, &exStyle, sizeof exStyle);
    return true;
}

// The messages whose result a dialog procedure returns itself rather than through
// DWLP_MSGRESULT.
bool ReturnsResultDirectly(UINT msg) {
    return (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC) || msg == WM_COMPAREITEM ||
           msg == WM_VKEYTOITEM || msg == WM_CHARTOITEM || msg == WM_QUERYDRAGICON;
}

// The dialog being created on this thread, until its procedure sees its first message.
// The dialog manager hands over the object only with WM_INITDIALOG, but the controls'
// creation sends messages before that (an owner-drawn list box asks its item height).
thread_local TDialog* creatingDialog = nullptr;

}  // namespace

TDialog::TDialog(TWindow* parent, int resourceId) : parent(parent), resourceId(resourceId) {
    OnCommand(IDOK, [this](int) { CmOk(); });
    OnCommand(IDCANCEL, [this](int) { CmCancel(); });
}

// Resource id 0 is the mark by which TemplateBytes chooses the template in memory.
TDialog::TDialog(TWindow* parent, std::vector<uint8_t> templateBytes) : TDialog(parent, 0) {
    memoryTemplate = std::move(templateBytes);
}

TDialog::~TDialog() {
    if (hwnd != nullptr) {
        // The link is cut first: the derived part of the object is already gone here, so the
        // messages DestroyWindow sends must not reach WindowProc.
        SetWindowLongPtrA(hwnd, DWLP_USER, 0);
        DestroyWindow(hwnd);
        hwnd = nullptr;
    }
}

std::optional<std::vector<uint8_t>> TDialog::TemplateBytes() const {
    if (resourceId == 0) {
        return memoryTemplate;
    }
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(5));
    if (found == nullptr) {
        return std::nullopt;
    }
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        return std::nullopt;
    }
    const auto* first = static_cast<const uint8_t*>(data);
    // A copy, because CreateAsChild rewrites the styles and resource memory is not to be written
    // to.
    return std::vector<uint8_t>(first, first + SizeofResource(module, found));
}

INT_PTR TDialog::Execute() {
    auto bytes = TemplateBytes();
    if (!bytes || bytes->empty()) {
        return -1;
    }
    // Set before the window exists, so that a CloseWindow called from SetupWindow already takes
    // the EndDialog path.
    modal = true;
    HWND owner = parent != nullptr ? parent->Handle() : nullptr;
    creatingDialog = this;
    INT_PTR result = DialogBoxIndirectParamA(
        GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(bytes->data()), owner,
        StaticDialogProc, reinterpret_cast<LPARAM>(this));
    // Still set only if no message claimed the object, as when creation failed early; left behind,
    // it would be tied to the next dialog made on this thread.
    if (creatingDialog == this) {
        creatingDialog = nullptr;
    }
    modal = false;
    return result;
}

bool TDialog::CreateAsChild(HWND parentWindow) {
    auto bytes = TemplateBytes();
    if (!bytes || !MakeChildTemplate(*bytes)) {
        return false;
    }
    creatingDialog = this;
    HWND made = CreateDialogIndirectParamA(
        GetModuleHandleA(nullptr), reinterpret_cast<LPCDLGTEMPLATEA>(bytes->data()), parentWindow,
        StaticDialogProc, reinterpret_cast<LPARAM>(this));
    if (creatingDialog == this) {
        creatingDialog = nullptr;
    }
    if (made == nullptr) {
        return false;
    }
    // Moves the dialog from the position its template gives to the parent's client origin, keeping
    // its size.
    SetWindowPos(made, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(made, SW_SHOW);
    return true;
}

void TDialog::CloseWindow(INT_PTR result) {
    if (hwnd == nullptr) {
        return;
    }
    if (modal) {
        // EndDialog makes the call in Execute return result; destroying the window directly would
        // not end the modal loop properly. For a modeless dialog result is dropped.
        EndDialog(hwnd, result);
    } else {
        DestroyWindow(hwnd);
    }
}

void TDialog::OnCommand(int firstId, int lastId, CommandResponse response) {
    commands.push_back(CommandEntry{firstId, lastId, std::move(response)});
}

bool TDialog::DispatchCommand(int id) {
    // Searched from the newest entry back, and only the first match runs: if a derived class adds
    // its own IDOK, the base's CmOk is not called unless that response calls it.
    for (auto entry = commands.rbegin(); entry != commands.rend(); ++entry) {
        if (id >= entry->firstId && id <= entry->lastId) {
            entry->response(id);
            return true;
        }
    }
    return false;
}

void TDialog::CmOk() {
    if (CanClose()) {
        CloseWindow(IDOK);
    }
}

// Unlike CmOk this does not ask CanClose, so a derived class cannot refuse a cancel there.
void TDialog::CmCancel() {
    CloseWindow(IDCANCEL);
}

std::optional<LRESULT> TDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM) {
    if (msg == WM_COMMAND && DispatchCommand(LOWORD(wParam))) {
        return 0;
    }
    return std::nullopt;
}

std::string TDialog::ItemText(int id) const {
    HWND item = id == 0 ? hwnd : GetDlgItem(hwnd, id);
    int length = item != nullptr ? GetWindowTextLengthA(item) : 0;
    // One character more than the length, for the terminator GetWindowTextA writes: "abc" has
    // length 3, needs a buffer of 4 and is cut back to the 3 characters copied. A missing control
    // gives an empty text.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    int got = length > 0 ? GetWindowTextA(item, text.data(), length + 1) : 0;
    text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return text;
}

void TDialog::SetItemText(int id, const std::string& text) {
    SetDlgItemTextA(hwnd, id, text.c_str());
}

INT_PTR CALLBACK TDialog::StaticDialogProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
        auto* self = reinterpret_cast<TDialog*>(lParam);
        if (creatingDialog == self) {
            creatingDialog = nullptr;
        }
        SetWindowLongPtrA(window, DWLP_USER, lParam);
        // hwnd must be set before SetupWindow, which reaches the controls through it.
        self->hwnd = window;
        self->SetupWindow();
        return TRUE;
    }
    auto* self = reinterpret_cast<TDialog*>(GetWindowLongPtrA(window, DWLP_USER));
    // Takes over the parked object on the window's first message. The exchange empties the slot at
    // once, so a second dialog created meanwhile cannot claim the same object. WM_NCDESTROY is the
    // last message a window gets, so linking on it would leave a dead handle in hwnd.
    if (self == nullptr && creatingDialog != nullptr && msg != WM_NCDESTROY) {
        self = std::exchange(creatingDialog, nullptr);
        SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
        self->hwnd = window;
    }
    if (self == nullptr) {
        return FALSE;
    }
    if (msg == WM_CLOSE) {
        // The system menu's close and Alt+F4 of a modal dialog act as its Cancel.
        if (self->modal) {
            self->DispatchCommand(IDCANCEL);
        }
        // TRUE also for a modeless dialog, which thereby ignores the message; the default handling
        // would turn it into an IDCANCEL command.
        return TRUE;
    }
    if (msg == WM_NCDESTROY) {
        SetWindowLongPtrA(window, DWLP_USER, 0);
        self->hwnd = nullptr;
        return FALSE;
    }
    std::optional<LRESULT> result = self->WindowProc(msg, wParam, lParam);
    if (!result) {
        return FALSE;
    }
    if (ReturnsResultDirectly(msg)) {
        return static_cast<INT_PTR>(*result);
    }
    // For other messages TRUE only means "handled" and the system reads the result from
    // DWLP_MSGRESULT. It is stored last, since messages handled inside WindowProc may have
    // overwritten it.
    SetWindowLongPtrA(window, DWLP_MSGRESULT, *result);
    return TRUE;
}
