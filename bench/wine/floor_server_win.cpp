#include "bench/wine/floor_server_win.h"

#include <vector>

#include "protocol/records.h"
#include "util/win32.h"

namespace {

class FloorServer {
  public:
    int Run() {
        slot = CreateMailslotA(DupeSlotName, DupeRequestSize, 0, nullptr);
        if (slot == INVALID_HANDLE_VALUE) {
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
        return DefWindowProcA(w, m, wp, lp);
    }
    // The waiting record of the process answers: 1 for an odd advise key, else 2.
    LRESULT Answer(uint32_t processId) {
        for (int tries = 0; tries < 1000; ++tries) {
            for (auto it = parked.begin(); it != parked.end(); ++it) {
                if (it->processId == processId) {
                    const LRESULT answer = (it->info.adviseKey & 1) != 0 ? 1 : 2;
                    parked.erase(it);
                    return answer;
                }
            }
            DupeRequest r;
            DWORD got = 0;
            while (ReadFile(slot, &r, sizeof r, &got, nullptr) && got == sizeof r) {
                parked.push_back(r);
            }
        }
        return 2;
    }

    HANDLE slot = INVALID_HANDLE_VALUE;
    UINT lookupMsg = 0;
    std::vector<DupeRequest> parked;
};

}  // namespace

int RunFloorServer() {
    return FloorServer().Run();
}
