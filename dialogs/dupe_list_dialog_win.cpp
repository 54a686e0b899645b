#include "dialogs/dupe_list_dialog_win.h"

#include <commdlg.h>

#include "dialogs/dupe_edit_dialog_win.h"
#include "dialogs/resource_ids.h"
#include "dialogs/string_message_win.h"
#include "dupes/list_file.h"
#include "dupes/list_tools.h"
#include "settings/settings_values.h"
#include "util/display_win.h"
#include "window/input_dialog.h"

namespace {

// Posted to itself by a draw that found the rows stale: refilling inside the list box's
// own painting would change its items under it.
constexpr UINT RefillMessage = WM_APP + 11;

constexpr int CaptionNumber = IDS_VIEWER_CAPTION - IDS_MESSAGE_BASE;
constexpr int NoRowSelected = IDS_NO_ROW_SELECTED - IDS_MESSAGE_BASE;
constexpr int NoFurtherMatch = IDS_NO_FURTHER_MATCH - IDS_MESSAGE_BASE;
constexpr int SearchTextChars = 255;

// Colour slots of the rows.
constexpr std::size_t BackgroundSlot = 15;
constexpr std::size_t StampSlot = 16;
constexpr std::size_t TextSlot = 19;

HFONT FixedFont() {
    return static_cast<HFONT>(GetStockObject(SYSTEM_FIXED_FONT));
}

// How each control follows the viewer's size: the rows and their frame take what it grows
// by, the counters above them stay centred, the buttons stay at the bottom (OK at the
// right) and the divider above them spans the width.
FollowAnchors ViewerAnchors(HWND viewer, HWND control) {
    switch (GetDlgCtrlID(control)) {
        case IDC_DUPE_ROWS:
        case IDC_ROWS_FRAME:
            return {Follow::Stretch, Follow::Stretch};
        case IDC_BUTTONS_DIVIDER:
            return {Follow::Stretch, Follow::Move};
        case IDOK:
            return {Follow::Move, Follow::Move};
        default:
            break;
    }
    RECT frame{};
    RECT place{};
    GetWindowRect(GetDlgItem(viewer, IDC_ROWS_FRAME), &frame);
    GetWindowRect(control, &place);
    if (place.top < frame.top) {
        return {Follow::Centre, Follow::Stay};
    }
    return {Follow::Stay, Follow::Move};
}

}  // namespace

TDupeListDialog::TDupeListDialog(TWindow* parent, TDupeStringManager& list, ViewerReach reach)
    : TDialog(parent, IDD_DUPE_LIST), List(list), reach(std::move(reach)), rows(list) {
    OnCommand(IDC_DUPE_EXPORT, [this](int) { CmExport(); });
    OnCommand(IDC_DUPE_IMPORT, [this](int) { CmImport(); });
    OnCommand(IDC_DUPE_CLEAR, [this](int) { CmClear(); });
    OnCommand(IDC_DUPE_DELETE, [this](int) { CmDelete(); });
    OnCommand(IDC_DUPE_FIND, [this](int) { CmFind(); });
    OnCommand(IDC_DUPE_FIND_NEXT, [this](int) { FindNext(); });
    OnCommand(IDC_DUPE_EDIT, [this](int) { CmEdit(); });
    OnCommand(IDC_DUPE_ADD, [this](int) { CmAdd(); });
}

void TDupeListDialog::SetupWindow() {
    SendDlgItemMessageA(hwnd, IDC_DUPE_ROWS, WM_SETFONT, reinterpret_cast<WPARAM>(FixedFont()),
                        FALSE);
    layout.Take(hwnd, [this](HWND control) { return ViewerAnchors(hwnd, control); });
    FillList();
}

std::optional<LRESULT> TDupeListDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_DRAWITEM:
            EvDrawItem(static_cast<int>(wParam), *reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_MEASUREITEM:
            EvMeasureItem(static_cast<int>(wParam), *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
            return TRUE;
        case WM_COMPAREITEM:
            return EvCompareItem(static_cast<int>(wParam),
                                 *reinterpret_cast<COMPAREITEMSTRUCT*>(lParam));
        case WM_VKEYTOITEM:
            return EvVKeyToItem(LOWORD(wParam), reinterpret_cast<HWND>(lParam));
        case WM_SIZE:
            layout.Apply(hwnd);
            return 0;
        case WM_GETMINMAXINFO:
            layout.LimitTracking(*reinterpret_cast<MINMAXINFO*>(lParam));
            return 0;
        case RefillMessage:
            refillPosted = false;
            RefillIfStale();
            return 0;
        default:
            break;
    }
    return TDialog::WindowProc(msg, wParam, lParam);
}

LRESULT TDupeListDialog::EvVKeyToItem(WORD key, HWND box) {
    if (key == VK_DELETE && box == Item(IDC_DUPE_ROWS)) {
        // Posted: the question's modal loop is not run inside the list box's key handling.
        PostMessageA(hwnd, WM_COMMAND, MAKEWPARAM(IDC_DUPE_DELETE, BN_CLICKED), 0);
        return -2;  // the key is handled
    }
    return -1;  // the list box's own handling
}

void TDupeListDialog::EvMeasureItem(int, MEASUREITEMSTRUCT& item) {
    // Asked once, as the list box is made and before it has its font: so the height is
    // that of the font itself.
    item.itemHeight = static_cast<UINT>(FontHeight(FixedFont()));
    item.itemWidth = 100;
}

int TDupeListDialog::EvCompareItem(int controlId, const COMPAREITEMSTRUCT& item) {
    if (controlId != IDC_DUPE_ROWS || rows.Stale()) {
        return 0;
    }
    const auto* a = reinterpret_cast<const DupeEntry*>(item.itemData1);
    const auto* b = reinterpret_cast<const DupeEntry*>(item.itemData2);
    if (a == nullptr || b == nullptr) {
        return 0;
    }
    return CompareDupeTexts(a->text, b->text);
}

void TDupeListDialog::EvDrawItem(int controlId, const DRAWITEMSTRUCT& item) {
    if (controlId != IDC_DUPE_ROWS || item.CtlType != ODT_LISTBOX) {
        return;
    }
    const auto& colors = (item.itemState & ODS_SELECTED) != 0 ? cfg::color_i : cfg::color;
    HDC dc = item.hDC;
    HBRUSH brush = CreateSolidBrush(colors[BackgroundSlot]);
    FillRect(dc, &item.rcItem, brush);

    // The entry comes from the rows, which give none once it may have been released.
    DupeEntry* entry = item.itemID != static_cast<UINT>(-1) ? rows.EntryAt(item.itemID) : nullptr;
    if (entry != nullptr && reinterpret_cast<ULONG_PTR>(entry) != item.itemData) {
        entry = nullptr;
    }
    if (entry == nullptr && rows.Stale() && !refillPosted) {
        refillPosted = PostMessageA(hwnd, RefillMessage, 0, 0) != FALSE;
    }
    if (entry != nullptr) {
        SetBkMode(dc, TRANSPARENT);
        SetBkColor(dc, colors[BackgroundSlot]);
        DupeRowTexts texts = FormatDupeRow(*entry);
        const std::string* pieces[] = {&texts.stamp, &texts.lines, &texts.from};
        int x = item.rcItem.left;
        for (std::size_t i = 0; i < std::size(pieces); ++i) {
            const std::string& piece = *pieces[i];
            SetTextColor(dc, colors[StampSlot + i]);
            TextOutA(dc, x, item.rcItem.top, piece.c_str(), static_cast<int>(piece.size()));
            x += TextWidth(dc, piece.c_str());
        }
        // The text takes the rest of the row; one longer than that ends in "...".
        SetTextColor(dc, colors[TextSlot]);
        RECT rest{x, item.rcItem.top, item.rcItem.right, item.rcItem.bottom};
        DrawTextA(dc, texts.text.c_str(), static_cast<int>(texts.text.size()), &rest,
                  DT_LEFT | DT_TOP | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    if ((item.itemState & ODS_FOCUS) != 0) {
        DrawFocusRect(dc, &item.rcItem);
    }
    DeleteObject(brush);
}

void TDupeListDialog::FillList() {
    HWND box = Item(IDC_DUPE_ROWS);
    LRESULT top = SendMessageA(box, LB_GETTOPINDEX, 0, 0);
    LRESULT selected = SendMessageA(box, LB_GETCURSEL, 0, 0);

    rows.Fill();
    // The rows are in the compare rule's order already, and the list box keeps its items:
    // each row's entry goes over the item in its place, and only the items past either
    // count are added at the end or deleted. That spares the list box a search and a move
    // per row (it sorts only what LB_ADDSTRING adds), and a note to this dialog for every
    // item that emptying it would delete. The item data are no text: the wide message
    // does nothing to them, and the list box takes it without a conversion step.
    const std::vector<DupeEntry*>& entries = rows.Rows();
    const auto count = static_cast<LRESULT>(entries.size());
    SendMessageW(box, WM_SETREDRAW, FALSE, 0);
    LRESULT had = SendMessageW(box, LB_GETCOUNT, 0, 0);
    while (had > count) {
        SendMessageW(box, LB_DELETESTRING, static_cast<WPARAM>(--had), 0);
    }
    for (LRESULT i = 0; i < had; ++i) {
        SendMessageW(box, LB_SETITEMDATA, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(entries[static_cast<std::size_t>(i)]));
    }
    if (count > had) {
        SendMessageW(box, LB_INITSTORAGE, static_cast<WPARAM>(count - had), 0);
    }
    for (LRESULT i = had; i < count; ++i) {
        SendMessageW(box, LB_INSERTSTRING, static_cast<WPARAM>(-1),
                     reinterpret_cast<LPARAM>(entries[static_cast<std::size_t>(i)]));
    }
    SendMessageW(box, WM_SETREDRAW, TRUE, 0);

    if (top != LB_ERR) {
        SendMessageA(box, LB_SETTOPINDEX, static_cast<WPARAM>(top), 0);
    }
    SendMessageA(box, LB_SETCURSEL,
                 selected != LB_ERR && selected < count ? static_cast<WPARAM>(selected)
                                                        : static_cast<WPARAM>(-1),
                 0);
    InvalidateRect(box, nullptr, TRUE);

    const DupeListCounters& c = rows.Counters();
    const std::pair<int, int32_t> counters[] = {
        {IDC_AGE_COUNTER, c.ageCounter}, {IDC_LIST_SIZE, c.size},     {IDC_LIST_THRESH, c.thresh},
        {IDC_ENTRY_COUNT, c.entryCount}, {IDC_MAX_DEPTH, c.maxDepth}, {IDC_AVG_DEPTH, c.avgDepth}};
    for (const auto& [id, value] : counters) {
        SetDlgItemInt(hwnd, id, static_cast<UINT>(value), TRUE);
    }
}

void TDupeListDialog::RefillIfStale() {
    if (rows.Stale()) {
        FillList();
    }
}

DupeEntry* TDupeListDialog::SelectedEntry() {
    RefillIfStale();
    LRESULT selected = SendDlgItemMessageA(hwnd, IDC_DUPE_ROWS, LB_GETCURSEL, 0, 0);
    DupeEntry* entry =
        selected != LB_ERR ? rows.EntryAt(static_cast<std::size_t>(selected)) : nullptr;
    if (entry == nullptr) {
        ShowStringMessage(hwnd, NoRowSelected, CaptionNumber, MB_OK | MB_ICONEXCLAMATION);
    }
    return entry;
}

void TDupeListDialog::CmDelete() {
    DupeEntry* entry = SelectedEntry();
    if (entry == nullptr) {
        return;
    }
    // The question's modal loop serves requests too: the entry may leave meanwhile.
    TDupeEntryWatch watched(List, entry);
    std::string question = DeleteQuestion(entry->text);
    if (MessageBoxA(hwnd, question.c_str(), "Confirm", MB_YESNO | MB_ICONWARNING) != IDYES) {
        return;
    }
    if (watched.Entry() == nullptr) {
        FillList();
        return;
    }
    // Copies: the entry is gone once removed, and the next question serves requests.
    const std::string key = watched.Entry()->text;
    const std::string from = watched.Entry()->from;
    const int32_t lines = watched.Entry()->lines;
    List.RemoveEntry(watched.Entry());
    FillList();
    if (!SharingOn() || !reach.forget) {
        return;
    }
    const std::string forget =
        "Forget this entry on the other machines of the sharing group too?\n\n" + key +
        "\n\nYes: each of them removes its own entry of exactly this "
        "text, poster and line count. No: it is removed here only.";
    if (MessageBoxA(hwnd, forget.c_str(), "Forget everywhere", MB_YESNO | MB_ICONQUESTION) ==
        IDYES) {
        reach.forget(key.c_str(), from.c_str(), lines);
    }
}

void TDupeListDialog::CmEdit() {
    DupeEntry* entry = SelectedEntry();
    if (entry == nullptr) {
        return;
    }
    TDupeEditDialog(this, List, entry).Execute();
    FillList();
}

void TDupeListDialog::CmAdd() {
    TDupeEditDialog(this, List, nullptr).Execute();
    FillList();
}

void TDupeListDialog::CmFind() {
    TInputDialog prompt(this, "Find", "Enter search string:", SearchText, SearchTextChars);
    if (prompt.Execute() != IDOK) {
        return;
    }
    SearchText = prompt.Text().substr(0, SearchTextChars);
    FindIndex = -1;
    FindNext();
}

void TDupeListDialog::FindNext() {
    RefillIfStale();
    if (auto row = rows.FindNext(FindIndex, SearchText)) {
        SendDlgItemMessageA(hwnd, IDC_DUPE_ROWS, LB_SETCURSEL, static_cast<WPARAM>(*row), 0);
        // The found row takes the keys: Delete deletes it without a click first.
        SetFocus(Item(IDC_DUPE_ROWS));
    } else {
        ShowStringMessage(hwnd, NoFurtherMatch, CaptionNumber, MB_OK | MB_ICONEXCLAMATION);
    }
}

std::optional<std::string> TDupeListDialog::AskPath(bool save) {
    if (reach.askPath) {
        return reach.askPath(save);
    }
    char path[MAX_PATH] = {};
    OPENFILENAMEA ask{};
    ask.lStructSize = sizeof ask;
    ask.hwndOwner = hwnd;
    ask.lpstrFilter = "List files (*.lst)\0*.lst\0All files (*.*)\0*.*\0";
    ask.lpstrFile = path;
    ask.nMaxFile = sizeof path;
    ask.lpstrDefExt = "lst";
    if (save) {
        ask.lpstrTitle = "Export the list";
        ask.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
        if (!GetSaveFileNameA(&ask)) {
            return std::nullopt;
        }
    } else {
        ask.lpstrTitle = "Import a list file";
        ask.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
        if (!GetOpenFileNameA(&ask)) {
            return std::nullopt;
        }
    }
    return std::string(path);
}

void TDupeListDialog::CmExport() {
    const std::optional<std::string> path = AskPath(true);
    if (!path) {
        return;
    }
    RefillIfStale();
    if (std::optional<FileError> failed = SaveList(List, *path)) {
        const std::string text = "The list could not be exported: " + Describe(*failed);
        MessageBoxA(hwnd, text.c_str(), "Export", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const std::string text = "Exported " + std::to_string(rows.Count()) +
                             (rows.Count() == 1 ? " entry" : " entries") + " to\n" + *path;
    MessageBoxA(hwnd, text.c_str(), "Export", MB_OK | MB_ICONINFORMATION);
}

void TDupeListDialog::CmImport() {
    const std::optional<std::string> path = AskPath(false);
    if (!path) {
        return;
    }
    const ListImport import = ReadImportFile(*path);
    if (import.Refused()) {
        MessageBoxA(hwnd, ImportRefusal(import).c_str(), "Import", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const bool shared = SharingOn() && reach.imported;
    const ImportCounts counts = ImportEntries(
        List, import.entries,
        shared ? reach.imported : std::function<void(const char*, const char*, int32_t)>());
    FillList();
    std::string text = "Imported from\n" + *path + "\n\n" + std::to_string(counts.added) +
                       (counts.added == 1 ? " entry was new, " : " entries were new, ") +
                       std::to_string(counts.alreadyThere) + " already there.";
    if (shared) {
        text += "\n\nThey go to the other machines of the sharing group as Adds.";
    }
    MessageBoxA(hwnd, text.c_str(), "Import", MB_OK | MB_ICONINFORMATION);
}

void TDupeListDialog::CmClear() {
    RefillIfStale();
    const std::size_t count = rows.Count();
    const std::string question =
        "Remove all " + std::to_string(count) + (count == 1 ? " entry" : " entries") +
        " of this list?\n\nThis clears this coordinator's list only: it does not reach the " +
        (SharingOn() ? "other machines of the sharing group, which keep theirs."
                     : "lists of other coordinators.");
    if (MessageBoxA(hwnd, question.c_str(), "Clear the list",
                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
        return;
    }
    ClearList(List);
    FillList();
}
