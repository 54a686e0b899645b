#include "bench/wine/floor_server_win.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "protocol/records.h"
#include "util/win32.h"

namespace {

// A Test of another peer, kept for that peer's own lookup.
struct KeptTest {
    uint32_t processId;
    bool duplicate;
};

class FloorServer {
  public:
    int Run() {
        // All three slots, so that the project's client connects; only requests are read.
        requests = CreateMailslotA(DupeSlotName, DupeRequestSize, 0, nullptr);
        hellos = CreateMailslotA(InfoSlotName, HelloRecordSize, 0, nullptr);
        logLines = CreateMailslotA(LogsSlotName, LogLineRecordSize, 0, nullptr);
        if (requests == INVALID_HANDLE_VALUE || hellos == INVALID_HANDLE_VALUE ||
            logLines == INVALID_HANDLE_VALUE) {
            return 1;
        }
        lookupMsg = RegisterWindowMessageA(LookupMessageName);
        WNDCLASSA c{};
        c.lpfnWndProc = Proc;
        c.hInstance = GetModuleHandleA(nullptr);
        c.lpszClassName = "HarvexBenchFloor";
        RegisterClassA(&c);
        HWND window =
            CreateWindowExA(0, c.lpszClassName, CoordinatorTitle, WS_OVERLAPPED | WS_VISIBLE, 0, 0,
                            100, 50, nullptr, nullptr, c.hInstance, nullptr);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // Adds come without a lookup: they are read on a timer as the coordinator reads
        // them, so that a peer's writes never find the slot full for good.
        SetTimer(window, 1, 100, nullptr);
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
            DispatchMessageA(&msg);
        }
        return 0;
    }

  private:
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<FloorServer*>(GetWindowLongPtrA(w, GWLP_USERDATA));
        if (self != nullptr && m == self->lookupMsg) {
            return self->Answer(static_cast<uint32_t>(lp));
        }
        if (self != nullptr && m == WM_TIMER) {
            self->Answer(0);  // no peer has id 0: reads all that waits
            return 0;
        }
        return DefWindowProcA(w, m, wp, lp);
    }
    // The asker's Test: kept from an earlier read, or read now, one ReadFile a record,
    // stopping at it. An Add is applied as it is read; others' Tests are kept for them.
    LRESULT Answer(uint32_t processId) {
        for (auto it = kept.begin(); it != kept.end(); ++it) {
            if (it->processId == processId) {
                const bool duplicate = it->duplicate;
                kept.erase(it);
                return duplicate ? 1 : 2;
            }
        }
        DupeRequest r;
        DWORD got = 0;
        while (ReadFile(requests, &r, sizeof r, &got, nullptr)) {
            if (got != sizeof r) {
                continue;
            }
            std::string name(FieldText(r.nameText));
            if (r.op == static_cast<int32_t>(DupeOp::Add)) {
                added.insert(std::move(name));
            } else if (r.op == static_cast<int32_t>(DupeOp::Test)) {
                const bool duplicate = added.count(name) != 0;
                if (r.processId == processId) {
                    return duplicate ? 1 : 2;
                }
                kept.push_back(KeptTest{r.processId, duplicate});
            }
        }
        return 0;
    }

    HANDLE requests = INVALID_HANDLE_VALUE;
    HANDLE hellos = INVALID_HANDLE_VALUE;
    HANDLE logLines = INVALID_HANDLE_VALUE;
    UINT lookupMsg = 0;
    std::vector<KeptTest> kept;
    std::unordered_set<std::string> added;
};

}  // namespace

int RunFloorServer() {
    return FloorServer().Run();
}
