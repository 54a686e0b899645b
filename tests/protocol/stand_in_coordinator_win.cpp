/*
 * Runs a window and its message loop on a separate thread, and lets a test look at what peers sent
 * to it. The slots are read on the window's thread, either when a lookup arrives or when a getter
 * sends DrainMessage and waits for it to be handled. The mutex guards the collected records, the
 * counters and the flags, which both threads use. The constructor returns only after the window
 * creation call, and the destructor lets any waiting lookup go before it stops the loop.
 */
#include "tests/protocol/stand_in_coordinator_win.h"

namespace {

constexpr UINT DrainMessage = WM_APP + 1;
constexpr const char* ClassName = "HarvexStandInCoordinator";

template <typename Record>
void ReadAll(HANDLE slot, std::vector<Record>& into) {
    // Without slots the handles keep their initial value, and there is nothing to read.
    if (slot == INVALID_HANDLE_VALUE) {
        return;
    }
    for (;;) {
        Record record;
        DWORD got = 0;
        if (!ReadFile(slot, &record, sizeof record, &got, nullptr) || got == 0) {
            return;
        }
        // A message shorter than the record is consumed but not kept, since the rest of the record
        // would be uninitialized.
        if (got == sizeof record) {
            into.push_back(record);
        }
    }
}

}  // namespace

StandInCoordinator::StandInCoordinator(bool withSlotsIn) : withSlots(withSlotsIn) {
    // The thread starts in the body, when all members are initialized. The wait that follows makes
    // sure the window handle is set before a caller can send to it.
    thread = std::thread([this] { Run(); });
    std::unique_lock lock(mutex);
    ready.wait(lock, [this] { return started; });
}

StandInCoordinator::~StandInCoordinator() {
    // A lookup held in the window procedure blocks the message loop, so without this WM_CLOSE
    // would not be handled and join would wait forever.
    Release();
    PostMessageA(window, WM_CLOSE, 0, 0);
    thread.join();
    // Closed after join, when no Drain can still be reading them.
    for (HANDLE& slot : slots) {
        if (slot != INVALID_HANDLE_VALUE) {
            CloseHandle(slot);
        }
    }
}

void StandInCoordinator::Run() {
    if (withSlots) {
        // The slots exist before the window does, so a peer that finds the window can already
        // write. The third argument, a read timeout of 0, makes ReadFile fail at once on an empty
        // slot, which ends ReadAll.
        slots[0] = CreateMailslotA(DupeSlotName, DupeRequestSize, 0, nullptr);
        slots[1] = CreateMailslotA(InfoSlotName, HelloRecordSize, 0, nullptr);
        slots[2] = CreateMailslotA(LogsSlotName, LogLineRecordSize, 0, nullptr);
    }
    lookupMsg = RegisterWindowMessageA(LookupMessageName);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = ClassName;
    RegisterClassA(&windowClass);  // fails harmlessly when a stand-in ran before
    window = CreateWindowExA(0, ClassName, CoordinatorTitle, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                             nullptr, nullptr, GetModuleHandleA(nullptr), this);
    {
        std::lock_guard lock(mutex);
        started = true;
    }
    ready.notify_all();
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        DispatchMessageA(&message);
    }
}

LRESULT CALLBACK StandInCoordinator::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // Messages that arrive before WM_NCCREATE find no object stored yet and fall through to the
    // default handling.
    auto* self = reinterpret_cast<StandInCoordinator*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (self != nullptr) {
        if (message == self->lookupMsg) {
            return self->AnswerLookup(static_cast<uint32_t>(lParam));
        }
        if (message == DrainMessage) {
            self->Drain();
            return 0;
        }
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void StandInCoordinator::Drain() {
    std::vector<DupeRequest> fresh;
    ReadAll(slots[0], fresh);
    std::lock_guard lock(mutex);
    // Order matters: Add "x" then Test "x" gives 1, while Test "x" then Add "x" gives 0. The
    // verdict is fixed here, and a Test does not add its own name.
    for (const DupeRequest& r : fresh) {
        requests.push_back(r);
        const std::string name(FieldText(r.nameText));
        if (r.op == static_cast<int32_t>(DupeOp::Add)) {
            added.insert(name);
        } else if (r.op == static_cast<int32_t>(DupeOp::Test)) {
            DupeRequest answered = r;
            answered.result = added.count(name) != 0 ? 1 : 0;
            unanswered.push_back(answered);
        }
    }
    ReadAll(slots[1], hellos);
    ReadAll(slots[2], logs);
}

LRESULT StandInCoordinator::AnswerLookup(uint32_t processId) {
    {
        std::unique_lock lock(mutex);
        // The wait has its own scope because Drain locks the same mutex, which is not recursive.
        released.wait(lock, [this] { return !hanging; });
    }
    Drain();
    std::lock_guard lock(mutex);
    ++lookups;
    for (auto it = unanswered.begin(); it != unanswered.end(); ++it) {
        if (it->processId == processId) {
            const LookupResult answer =
                it->result != 0 ? LookupResult::Duplicate : LookupResult::NotDuplicate;
            // Each Test answers one lookup, oldest first for that process; a process with none
            // left gets NotDuplicate.
            unanswered.erase(it);
            return static_cast<LRESULT>(answer);
        }
    }
    return static_cast<LRESULT>(LookupResult::NotDuplicate);
}

std::vector<HelloRecord> StandInCoordinator::Hellos() {
    // SendMessageA returns after Drain has finished. The mutex must not be held here, as Drain
    // takes it on the other thread, and during a held lookup this call waits too.
    SendMessageA(window, DrainMessage, 0, 0);
    std::lock_guard lock(mutex);
    return hellos;
}

std::vector<DupeRequest> StandInCoordinator::Requests() {
    SendMessageA(window, DrainMessage, 0, 0);
    std::lock_guard lock(mutex);
    return requests;
}

std::vector<LogLineRecord> StandInCoordinator::Logs() {
    SendMessageA(window, DrainMessage, 0, 0);
    std::lock_guard lock(mutex);
    return logs;
}

void StandInCoordinator::HangLookups() {
    std::lock_guard lock(mutex);
    hanging = true;
}

void StandInCoordinator::Release() {
    {
        std::lock_guard lock(mutex);
        hanging = false;
    }
    released.notify_all();
}

int StandInCoordinator::Lookups() {
    // A lookup is counted once it has been let go, so one still held is not included.
    std::lock_guard lock(mutex);
    return lookups;
}
