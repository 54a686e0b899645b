#include "protocol/coordinator_transport_win.h"

#include <cstring>
#include <memory>

#include "protocol/coordinator_transport.h"
#include "protocol/records.h"

namespace {

// The write end of one slot. It is opened for overlapped writes, so that a write into a
// full slot (a coordinator that stopped reading) can be given up: a plain write would
// wait until the slot has room again, which for a stopped coordinator is never. A record
// is written from a copy that lives as long as its write can, since a given-up write is
// settled by the system after it was cancelled.
class SlotEnd {
  public:
    SlotEnd() = default;
    SlotEnd(const SlotEnd&) = delete;
    SlotEnd& operator=(const SlotEnd&) = delete;
    ~SlotEnd() { Close(); }

    bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }
    bool Open(const char* name) {
        Close();
        // Write sharing as well as read sharing: Wine refuses a second writer that asks
        // for read sharing only while another holds the slot, and several peers write
        // into the same slots at once. Windows grants both forms alike.
        handle = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OVERLAPPED, nullptr);
        if (IsOpen() && io == nullptr) {
            io = std::make_unique<WriteState>();
        }
        return IsOpen();
    }
    void Close() {
        if (!IsOpen()) {
            return;
        }
        CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
        if (io != nullptr && !Settled()) {
            // The system may still write into it: it is left to the system.
            static_cast<void>(io.release());
        }
    }

    WriteOutcome Write(const void* record, std::size_t size, uint32_t waitMs) {
        if (!IsOpen() || size > sizeof io->data || !Settled()) {
            return WriteOutcome::Failed;
        }
        std::memcpy(io->data, record, size);
        io->overlapped = OVERLAPPED{};
        DWORD written = 0;
        if (WriteFile(handle, io->data, static_cast<DWORD>(size), &written, &io->overlapped)) {
            return written == size ? WriteOutcome::Written : WriteOutcome::Failed;
        }
        if (GetLastError() != ERROR_IO_PENDING) {
            return WriteOutcome::Failed;
        }
        // The slot is full: wait for room, then give the write up.
        const bool done = WaitSettled(waitMs);
        if (!done) {
            CancelIoEx(handle, &io->overlapped);
            if (!WaitSettled(CancelSettleMs)) {
                return WriteOutcome::TimedOut;
            }
        }
        const auto status = static_cast<DWORD>(io->overlapped.Internal);
        if (status == 0 && io->overlapped.InternalHigh == size) {
            return WriteOutcome::Written;
        }
        return done ? WriteOutcome::Failed : WriteOutcome::TimedOut;
    }

  private:
    // How long a cancelled write may take to be settled.
    static constexpr uint32_t CancelSettleMs = 1000;
    // Yields before the wait sleeps in steps of a millisecond: room in a slot that is
    // being read comes within microseconds.
    static constexpr int Yields = 2000;

    struct WriteState {
        OVERLAPPED overlapped{};
        uint8_t data[DupeRequestSize]{};
    };

    bool Settled() const {
        // Written by the system when the write ends.
        const volatile ULONG_PTR& status = io->overlapped.Internal;
        return status != STATUS_PENDING;
    }
    bool WaitSettled(uint32_t waitMs) {
        const ULONGLONG start = GetTickCount64();
        for (int turn = 0; !Settled(); ++turn) {
            if (GetTickCount64() - start >= waitMs) {
                return false;
            }
            if (turn < Yields) {
                SwitchToThread();
            } else {
                Sleep(1);
            }
        }
        return true;
    }

    HANDLE handle = INVALID_HANDLE_VALUE;
    std::unique_ptr<WriteState> io;
};

const char* SlotName(CoordSlot slot) {
    switch (slot) {
        case CoordSlot::Dupe:
            return DupeSlotName;
        case CoordSlot::Info:
            return InfoSlotName;
        case CoordSlot::Logs:
            return LogsSlotName;
    }
    return DupeSlotName;
}

class Win32Transport final : public CoordinatorTransport {
  public:
    Win32Transport() : lookupMsg(RegisterWindowMessageA(LookupMessageName)) {}

    bool FindCoordinator() override {
        coordWindow = FindWindowA(nullptr, CoordinatorTitle);
        return coordWindow != nullptr;
    }

    bool IsSlotOpen(CoordSlot slot) const override { return Slot(slot).IsOpen(); }

    bool OpenSlot(CoordSlot slot) override { return Slot(slot).Open(SlotName(slot)); }

    void CloseAll() override {
        for (SlotEnd& slot : slots) {
            slot.Close();
        }
        coordWindow = nullptr;
    }

    WriteOutcome Write(CoordSlot slot, const void* record, std::size_t size,
                       uint32_t waitMs) override {
        return Slot(slot).Write(record, size, waitMs);
    }

    int64_t SendLookup(uint32_t processId, uint32_t waitMs) override {
        if (coordWindow == nullptr || waitMs == 0) {
            return 0;
        }
        // SMTO_BLOCK: this thread handles nothing else meanwhile, as with a plain send.
        // SMTO_ABORTIFHUNG: a coordinator the system already knows as hung fails at once.
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutA(coordWindow, lookupMsg, 0, static_cast<LPARAM>(processId),
                                SMTO_BLOCK | SMTO_ABORTIFHUNG, waitMs, &answer) == 0) {
            return 0;
        }
        return static_cast<int64_t>(answer);
    }

    uint32_t ProcessId() const override { return GetCurrentProcessId(); }

  private:
    SlotEnd& Slot(CoordSlot slot) { return slots[static_cast<int>(slot)]; }
    const SlotEnd& Slot(CoordSlot slot) const { return slots[static_cast<int>(slot)]; }

    HWND coordWindow = nullptr;
    SlotEnd slots[3];
    UINT lookupMsg;
};

}  // namespace

std::unique_ptr<CoordinatorTransport> MakeSystemTransport() {
    return std::make_unique<Win32Transport>();
}

uint32_t HelloWindowOf(HWND window) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}
