// Plays a few Harvex instances against a running coordinator so that its panel shows
// traffic (for the screenshot in docs/): hellos, log lines, Adds, Advises and Tests, with
// the trace switched on.
#include <string>

#include "dialogs/resource_ids.h"
#include "tests/support/mailslot_writer_win.h"
#include "tests/support/test_records.h"
#include "util/win32.h"

// Finds the coordinator's window and the dialog inside it, then writes records to its mailslots in
// a fixed order, under the two process ids 1204 and 1388. Of these records, only a Test is
// followed by a wait for the coordinator.
int main() {
    HWND frame = FindWindowA(nullptr, CoordinatorTitle);
    // "#32770" is the system's window class for dialogs.
    HWND panel = frame != nullptr ? FindWindowExA(frame, nullptr, "#32770", nullptr) : nullptr;
    if (panel == nullptr) {
        return 1;
    }
    // Registering the same string gives the same message number in every process of the session.
    const UINT lookup = RegisterWindowMessageA(LookupMessageName);
    auto test = [&](ListKind kind, uint32_t pid, const std::string& name) {
        WriteRecord(DupeSlotName, Request(DupeOp::Test, kind, pid, name));
        DWORD_PTR answer = 0;
        // The answer is not read, but the call holds back the next record until the coordinator
        // replies or 5 seconds pass.
        SendMessageTimeoutA(frame, lookup, 0, static_cast<LPARAM>(pid), SMTO_NORMAL, 5000, &answer);
    };
    WriteRecord(InfoSlotName, Hello(1204, "news.example.com"));
    WriteRecord(InfoSlotName, Hello(1388, "reader.example.net"));
    // Returns once the click is handled, so the Adds below are written after it.
    SendMessageA(GetDlgItem(panel, IDC_TRACE_ON), BM_CLICK, 0, 0);
    for (int i = 1; i <= 3; ++i) {
        WriteRecord(DupeSlotName, Request(DupeOp::Add, ListKind::Subject, 1204,
                                          "Holiday pictures (" + std::to_string(i) + "/3)"));
    }
    WriteRecord(DupeSlotName,
                Request(DupeOp::Add, ListKind::Subject, 1388,
                        "Mountain walk, day 3: the lake, the ridge and the way down (1/24)"));
    WriteRecord(DupeSlotName, Request(DupeOp::Add, ListKind::File, 1204, "holiday.part1.rar"));
    WriteRecord(DupeSlotName, Request(DupeOp::Advise, ListKind::File, 1388, "concert.mp3"));
    // 1388 asks for the key 1204 Added above at i = 2.
    test(ListKind::Subject, 1388, "Holiday pictures (2/3)");
    test(ListKind::File, 1204, "concert.mp3");
    // No record above names this file.
    test(ListKind::File, 1388, "lecture-notes.pdf");
    WriteRecord(LogsSlotName, LogLine("alt.binaries.example: 3 new articles"));
    test(ListKind::Subject, 1204, "Weekly digest");
    return 0;
}
