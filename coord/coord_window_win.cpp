#include "coord/coord_window_win.h"

#include <cstdio>
#include <ctime>
#include <utility>

#include "coord/instance_menu_win.h"
#include "coord/lookup_message_win.h"
#include "coord/process_exists_win.h"
#include "coord/slot_security_win.h"
#include "dialogs/dupe_list_dialog_win.h"
#include "dialogs/dupe_pref_dialog_win.h"
#include "dialogs/live_rows_dialog_win.h"
#include "dialogs/resource_ids.h"
#include "dialogs/share_dialog_win.h"
#include "dupes/dupe_list.h"
#include "dupes/list_file.h"
#include "settings/settings_file.h"
#include "settings/share_settings.h"
#include "settings/window_place.h"
#include "share/share_probe.h"
#include "util/computer_name.h"
#include "util/file_error.h"
#include "util/file_system_win.h"
#include "util/find_menu_popup_win.h"
#include "util/home_dir.h"
#include "util/machine_id.h"

namespace {

constexpr UINT_PTR PassTimer = 1;
constexpr UINT PassPeriodMs = 100;
// The one-shot timer of a pass asked for while input waits (a posted message would come
// before the input), and the posted message of one asked for otherwise.
constexpr UINT_PTR PassAgainTimer = 2;
constexpr UINT PassAgainMessage = WM_APP + 1;
// Posted by the sharing worker when it read something for the window.
constexpr UINT SharingNewsMessage = WM_APP + 2;
// Looking for waiting lookups costs a round trip to the system: at most every 200 us.
int64_t Ticks() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

int64_t PassPeriodTicks() {
    static const int64_t period = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart * PassPeriodMs / 1000;
    }();
    return period;
}

int64_t LookupsGapTicks() {
    static const int64_t gap = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart / 5000;
    }();
    return gap;
}

// How each control of the panel follows the frame's size: the trace log and its frame take
// what it grows by, the notices and the other frames what it grows by across.
FollowAnchors PanelAnchors(HWND control) {
    switch (GetDlgCtrlID(control)) {
        case IDC_TRACE_LOG:
        case IDC_TRACE_FRAME:
            return {Follow::Stretch, Follow::Stretch};
        case IDC_NOTICES:
            return {Follow::Stretch, Follow::Stay};
        default:
            break;
    }
    const LONG_PTR style = GetWindowLongPtrA(control, GWL_STYLE);
    char className[16] = {};
    GetClassNameA(control, className, sizeof className);
    if (lstrcmpiA(className, "Button") == 0 && (style & BS_TYPEMASK) == BS_GROUPBOX) {
        return {Follow::Stretch, Follow::Stay};
    }
    return {Follow::Stay, Follow::Stay};
}

// What "Launch new Harvex" says when harvex.exe could not be started: the path it tried,
// the system's reason, and where the file belongs when it is not there.
std::string LaunchFailureText(const std::string& path, DWORD error) {
    std::string text = "Harvex could not be started from\n" + path + "\n\n";
    text += error != 0 ? SystemErrorText(error) + " (error " + std::to_string(error) + ")"
                       : std::string("The system gave no reason.");
    if (!FileExists(path)) {
        text += "\n\nPut harvex.exe in the coordinator's home folder, " + HomeDir +
                ", to launch it from here.";
    }
    return text;
}

std::string TodaysLogPath() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (const std::tm* got = std::localtime(&now)) {
        local = *got;
    }
    return ListPath(DailyLogName(local));
}

// The panel's controls that send commands must not be taken for a menu command.
constexpr bool MenuCommandsApartFromPanelControls() {
    constexpr int menuCommands[] = {CM_DUPE_FILE_LIST, CM_DUPE_SUBJECT_LIST, CM_PREFERENCES,
                                    CM_LAUNCH_HARVEX,  CM_SHARING,           CM_MACHINES,
                                    CM_STATISTICS};
    constexpr int sendingControls[] = {IDC_NOTICES, IDC_TRACE_ON, IDC_TRACE_OFF};
    for (int command : menuCommands) {
        for (int control : sendingControls) {
            if (command == control) {
                return false;
            }
        }
    }
    return true;
}
static_assert(MenuCommandsApartFromPanelControls());

// The local date, "2027-01-03".
std::string TodayText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (const std::tm* got = std::localtime(&now)) {
        local = *got;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday);
    return text;
}

}  // namespace

TCoord::TCoord(std::unique_ptr<TCoordSlots> givenSlots)
    : TDialog(nullptr, IDD_COORD),
      mailslots(std::move(givenSlots)),
      strings(sizeof(StringNode), 10),
      service(*this, *this, strings, ListPath(SubjectListFileName), ListPath(FileListFileName),
              TodaysLogPath()),
      sharing(*this, service.Requests(), HomeDir, ShareIdentity(ComputerName(), MachineId()),
              [this] { WakeForSharing(); }) {
    LoadSettings();
    CreateDupeLists(strings);
    service.Requests().LoadLists();

    OnCommand(IDC_TRACE_ON, [this](int) { traceOn = true; });
    OnCommand(IDC_TRACE_OFF, [this](int) { traceOn = false; });
    OnCommand(CM_PREFERENCES, [this](int) { CmPreferences(); });
    OnCommand(CM_SHARING, [this](int) { CmSharing(); });
    OnCommand(CM_MACHINES, [this](int) { CmMachines(); });
    OnCommand(CM_STATISTICS, [this](int) { CmStatistics(); });
    OnCommand(CM_DUPE_FILE_LIST, [this](int) { CmDupeFileList(); });
    OnCommand(CM_DUPE_SUBJECT_LIST, [this](int) { CmDupeSubjectList(); });
    OnCommand(CM_LAUNCH_HARVEX, [this](int) { CmLaunchHarvex(); });
    OnCommand(TInstanceRegistry::FirstCommand, TInstanceRegistry::LastCommand,
              [this](int id) { CmSelectInstance(id); });
    // The panel is no dialog to end: Escape (IDCANCEL) and Enter (IDOK) do nothing.
    OnCommand(IDCANCEL, [](int) {});
    OnCommand(IDOK, [](int) {});
}

TCoord::~TCoord() {
    FinishClose();
}

void TCoord::SetupWindow() {
    CheckDlgButton(hwnd, IDC_TRACE_ON, BST_UNCHECKED);
    CheckDlgButton(hwnd, IDC_TRACE_OFF, BST_CHECKED);
    StartTimer(PassTimer, PassPeriodMs,
               "the passes' timer: the mailslots are read only when a lookup comes");
    layout.Take(hwnd, PanelAnchors);
    sharingWindow.store(hwnd);
    ApplySharing();
    DrawNotices();  // those given while the lists were loaded, before the panel existed
    panelMade = true;
    for (const std::string& line : std::exchange(earlyTrace, {})) {
        Trace(line);
    }
    if (!MailslotSecurityProblem().empty()) {
        Trace(MailslotSecurityProblem());
    }
}

std::optional<LRESULT> TCoord::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_TIMER) {
        EvTimer();
        return 0;
    }
    if (msg == PassAgainMessage) {
        EvPassAgain();
        return 0;
    }
    if (msg == WM_INITMENUPOPUP) {
        EvInitMenuPopup(reinterpret_cast<HMENU>(wParam));
        return 0;
    }
    if (msg == WM_SIZE) {
        EvSize();
        return 0;
    }
    if (msg == SharingNewsMessage) {
        sharing.Woken();
        return 0;
    }
    if (msg == DupeLookupMsg && DupeLookupMsg != 0) {
        return EvDupeLookup(wParam, lParam);
    }
    // The notifications of the trace log and of the notice line carry their ids, which a
    // menu command may have as well (the trace log's is the File List command's): they
    // are never taken for one.
    if (msg == WM_COMMAND && lParam != 0 &&
        (reinterpret_cast<HWND>(lParam) == GetDlgItem(hwnd, IDC_TRACE_LOG) ||
         reinterpret_cast<HWND>(lParam) == GetDlgItem(hwnd, IDC_NOTICES))) {
        return 0;
    }
    return TDialog::WindowProc(msg, wParam, lParam);
}

void TCoord::EvTimer() {
    if (passAsked) {
        passAsked = false;
        KillTimer(hwnd, PassAgainTimer);
    }
    RunPass();
    DrawCounters();
    TurnStatisticsDay();
    tickWorkAt = Ticks();
}

void TCoord::TurnStatisticsDay() {
    const std::string today = TodayText();
    if (statisticsDay.empty()) {
        statisticsDay = today;
    }
    if (today == statisticsDay) {
        return;
    }
    LogStatistics();
    service.Requests().Statistics().StartNewDay();
    statisticsDay = today;
}

void TCoord::LogStatistics() {
    // A coordinator that served nothing leaves the log as it was (or makes none).
    if (!service.Requests().Statistics().Any()) {
        return;
    }
    const std::string day = statisticsDay.empty() ? TodayText() : statisticsDay;
    for (const std::string& line : StatisticsLines(service.Requests().Statistics(), day)) {
        service.Log().Append(line);
    }
}

void TCoord::RunPass() {
    // The trace log is drawn once after the pass, not after each of its lines.
    HWND list = hwnd != nullptr ? GetDlgItem(hwnd, IDC_TRACE_LOG) : nullptr;
    if (list != nullptr) {
        SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    }
    service.ServiceMailslots();
    sharing.AfterPass();
    if (list != nullptr) {
        SendMessageA(list, WM_SETREDRAW, TRUE, 0);
        if (traceAdded) {
            InvalidateRect(list, nullptr, TRUE);
        }
    }
    traceAdded = false;
}

LRESULT TCoord::EvDupeLookup(WPARAM, LPARAM lParam) {
    // lParam is the asking process's id: a number, never an address.
    auto processId = static_cast<uint32_t>(static_cast<uintptr_t>(lParam));
    return static_cast<LRESULT>(service.EvDupeLookup(processId));
}

std::optional<std::size_t> TCoord::Read(Slot slot, uint8_t* buffer, std::size_t capacity) {
    return mailslots->For(slot).Read(buffer, capacity);
}

bool TCoord::ProcessExists(uint32_t processId) const {
    return ProcessRuns(processId);
}

void TCoord::AnswerWaitingLookups() {
    const int64_t now = Ticks();
    if (now - lookupsLetInAt < LookupsGapTicks()) {
        return;
    }
    lookupsLetInAt = now;
    MSG msg;
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

void TCoord::PassAgain() {
    if (passAsked || hwnd == nullptr) {
        return;
    }
    passAsked = true;
    // A posted message comes before input and painting: with input waiting the pass comes
    // on a short timer instead, after it; what waits to be painted is painted now.
    const UINT waiting = HIWORD(GetQueueStatus(QS_INPUT | QS_PAINT));
    if ((waiting & QS_INPUT) != 0 &&
        StartTimer(PassAgainTimer, USER_TIMER_MINIMUM,
                   "the timer of a pass after input: the pass comes before the input")) {
        return;
    }
    if ((waiting & QS_PAINT) != 0) {
        HWND frame = GetParent(hwnd);
        RedrawWindow(frame != nullptr ? frame : hwnd, nullptr, nullptr,
                     RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    PostMessageA(hwnd, PassAgainMessage, 0, 0);
}

void TCoord::EvPassAgain() {
    if (passAsked) {
        passAsked = false;
        KillTimer(hwnd, PassAgainTimer);
        RunPass();
    }
    // A timer's tick comes only when no posted message waits: under a flood (passes asked
    // again and again, the sharing worker's wakes) it may not come for as long as the
    // flood lasts, so the tick's drawing is done here when it is due.
    if (Ticks() - tickWorkAt >= PassPeriodTicks()) {
        DrawCounters();
        TurnStatisticsDay();
        tickWorkAt = Ticks();
    }
}

bool TCoord::StartTimer(UINT_PTR id, UINT periodMs, const char* what) {
    if (SetTimer(hwnd, id, periodMs, nullptr) != 0) {
        return true;
    }
    const DWORD error = GetLastError();
    const std::string text = std::string("Could not start ") + what + " (" +
                             SystemErrorText(error) + ", error " + std::to_string(error) + ")";
    if (notices[static_cast<int>(NoticeKind::Timers)] != text) {
        Trace(text);
        ShowNotice(NoticeKind::Timers, text);
    }
    return false;
}

void TCoord::Trace(const std::string& line) {
    if (hwnd == nullptr) {
        if (!panelMade) {
            earlyTrace.push_back(line);
            if (earlyTrace.size() > static_cast<std::size_t>(MaxTraceLines)) {
                earlyTrace.erase(earlyTrace.begin());
            }
        }
        return;
    }
    // Whether the log follows is decided by where it stood before the first line of a
    // pass: a user who scrolled back to read keeps that place.
    if (!traceAdded) {
        traceFollows = NewestTraceLineInView();
    }
    SendDlgItemMessageA(hwnd, IDC_TRACE_LOG, LB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(line.c_str()));
    traceAdded = true;
    if (line.size() > traceLongest) {
        WidenTraceLog(line);
    }
    if (SendDlgItemMessageA(hwnd, IDC_TRACE_LOG, LB_GETCOUNT, 0, 0) > MaxTraceLines) {
        SendDlgItemMessageA(hwnd, IDC_TRACE_LOG, LB_DELETESTRING, 0, 0);
    }
    if (traceFollows) {
        ShowNewestTraceLine();
    }
}

void TCoord::WidenTraceLog(const std::string& line) {
    traceLongest = line.size();
    HWND list = GetDlgItem(hwnd, IDC_TRACE_LOG);
    HDC dc = GetDC(list);
    if (dc == nullptr) {
        return;
    }
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(list, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32A(dc, line.c_str(), static_cast<int>(line.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    // A little past the text, so that its last letter is not on the border.
    const LRESULT extent = size.cx + 8;
    if (extent > SendMessageA(list, LB_GETHORIZONTALEXTENT, 0, 0)) {
        SendMessageA(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(extent), 0);
    }
}

bool TCoord::NewestTraceLineInView() const {
    HWND list = GetDlgItem(hwnd, IDC_TRACE_LOG);
    const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    if (count <= 0) {
        return true;
    }
    RECT last{};
    RECT area{};
    if (SendMessageA(list, LB_GETITEMRECT, static_cast<WPARAM>(count - 1),
                     reinterpret_cast<LPARAM>(&last)) == LB_ERR ||
        !GetClientRect(list, &area)) {
        return true;
    }
    return last.top >= area.top && last.top < area.bottom;
}

void TCoord::ShowNewestTraceLine() const {
    const LRESULT count = SendDlgItemMessageA(hwnd, IDC_TRACE_LOG, LB_GETCOUNT, 0, 0);
    if (count > 0) {
        SendDlgItemMessageA(hwnd, IDC_TRACE_LOG, LB_SETTOPINDEX, static_cast<WPARAM>(count - 1), 0);
    }
}

void TCoord::EvSize() {
    const bool follows = NewestTraceLineInView();
    layout.Apply(hwnd);
    if (follows) {
        ShowNewestTraceLine();
    }
}

void TCoord::ShowCounters(const RequestCounters& counters) {
    pendingCounters = counters;
}

void TCoord::ShowNotice(NoticeKind kind, const std::string& text) {
    std::string& line = notices[static_cast<std::size_t>(kind)];
    if (line == text) {
        return;
    }
    line = text;
    DrawNotices();
}

void TCoord::DrawNotices() {
    if (hwnd == nullptr) {
        return;
    }
    std::string shown;
    for (const std::string& notice : notices) {
        if (!notice.empty()) {
            shown += shown.empty() ? "" : "\r\n";
            shown += notice;
        }
    }
    SetDlgItemTextA(hwnd, IDC_NOTICES, shown.c_str());
}

void TCoord::DrawCounters() {
    ShowCounter(IDC_FILE_ADDS, pendingCounters.fileAdds, shownCounters.fileAdds);
    ShowCounter(IDC_FILE_TESTS, pendingCounters.fileTests, shownCounters.fileTests);
    ShowCounter(IDC_SUBJECT_ADDS, pendingCounters.subjectAdds, shownCounters.subjectAdds);
    ShowCounter(IDC_SUBJECT_TESTS, pendingCounters.subjectTests, shownCounters.subjectTests);
}

void TCoord::ShowCounter(int id, int32_t value, int32_t& shownValue) {
    if (value != shownValue) {
        SetDlgItemInt(hwnd, id, static_cast<UINT>(value), TRUE);
        shownValue = value;
    }
}

void TCoord::ShowInstanceMenu(const std::vector<InstanceMenuItem>& items) {
    HWND frame = hwnd != nullptr ? GetParent(hwnd) : nullptr;
    if (frame != nullptr) {
        RebuildInstanceMenu(GetMenu(frame), items);
        DrawMenuBar(frame);
    }
}

void TCoord::CmSelectInstance(int commandId) {
    const HelloRecord* entry = service.Instances().InstanceForCommand(commandId);
    HWND window = entry != nullptr ? InstanceWindow(*entry) : nullptr;
    if (window != nullptr) {
        SetForegroundWindow(window);
    }
}

void TCoord::CmPreferences() {
    {
        TDupePrefDialog dialog(this, PreferencesHelpContext);
        dialog.Execute();
    }
    // Whichever way it closed: a list whose save setting is now on is read once.
    service.Requests().LoadLists();
}

void TCoord::CmDupeFileList() {
    TDupeListDialog(this, *FileList, ViewerReachOf(ListKind::File)).Execute();
}

void TCoord::CmDupeSubjectList() {
    TDupeListDialog(this, *SubjectList, ViewerReachOf(ListKind::Subject)).Execute();
}

ViewerReach TCoord::ViewerReachOf(ListKind list) {
    ViewerReach reach;
    reach.sharingOn = [this] { return sharing.On(); };
    reach.imported = [this, list](const char* key, const char* poster, int32_t lines) {
        if (sharing.On()) {
            sharing.SharedAdd(list, key, poster, lines);
        }
    };
    reach.forget = [this, list](const char* key, const char* poster, int32_t lines) {
        sharing.ForgetEverywhere(list, key, poster, lines);
    };
    return reach;
}

void TCoord::CmLaunchHarvex() {
    std::string path = HomeDir + "\\harvex.exe";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (CreateProcessA(path.c_str(), nullptr, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                       nullptr, HomeDir.c_str(), &startup, &started)) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        return;
    }
    const DWORD error = GetLastError();
    MessageBoxA(GetParent(hwnd), LaunchFailureText(path, error).c_str(), "Launch new Harvex",
                MB_OK | MB_ICONEXCLAMATION);
}

void TCoord::EvInitMenuPopup(HMENU popup) {
    HWND frame = GetParent(hwnd);
    if (frame != nullptr && popup != nullptr && popup == FindMenuPopup(GetMenu(frame), "&Harvex")) {
        service.DropEndedInstances();
    }
}

void TCoord::CmSharing() {
    auto tryLink = [retry = sharing.RetryAsker()](const SharePrefs& prefs) {
        retry();
        return ProbeShare(LinkSettingsOf(prefs)).text;
    };
    if (TShareDialog(this, tryLink, KeyPhraseIsSet()).Execute() == IDOK) {
        ApplySharing();
    }
}

void TCoord::CmMachines() {
    TLiveRowsDialog(this, "Machines", [this] {
        const ShareEngine* engine = sharing.Engine();
        return engine != nullptr ? MachinesRows(engine->Machines(), WallMilliseconds(),
                                                ShareEngine::OthersLatelyMs)
                                 : std::vector<std::string>{
                                       "Sharing is off: no other coordinator is heard from."};
    }).Execute();
}

void TCoord::CmStatistics() {
    TLiveRowsDialog(this, "Statistics", [this] {
        return StatisticsLines(service.Requests().Statistics(),
                               statisticsDay.empty() ? TodayText() : statisticsDay);
    }).Execute();
}

void TCoord::ApplySharing() {
    sharing.Apply(CurrentSharePrefs(), cfg::share::written, StoredPasswordNote());
}

void TCoord::WakeForSharing() {
    HWND window = sharingWindow.load();
    if (window != nullptr) {
        PostMessageA(window, SharingNewsMessage, 0, 0);
    }
}
