#include "protocol/coordinator_transport_win.h"

#include <cstring>
#include <memory>

#include <winternl.h>

#include "protocol/coordinator_transport.h"
#include "protocol/records.h"
#include "util/file_error.h"

// The system call beneath WriteFile, which the import library has but no header declares.
extern "C" NTSTATUS NTAPI NtWriteFile(HANDLE file, HANDLE event, PVOID apc, PVOID apcContext,
                                      PIO_STATUS_BLOCK status, PVOID buffer, ULONG length,
                                      PLARGE_INTEGER offset, PULONG key);

namespace {

// The statuses of a write that ntstatus.h would name (it cannot come with winternl.h).
constexpr NTSTATUS WriteDone = 0;
constexpr auto WriteCancelled = static_cast<NTSTATUS>(0xC0000120);
constexpr auto WriteTimedOut = static_cast<NTSTATUS>(STATUS_TIMEOUT);
constexpr auto WritePending = static_cast<NTSTATUS>(STATUS_PENDING);

// The write end of one slot. A plain write into a full slot (a coordinator that stopped
// reading) would wait until the slot has room again, which for a stopped coordinator is
// never; so the slot is opened for overlapped writes, and a write is first tried with
// neither an event nor a completion: when the slot has room it is done at once, at the
// cost of a plain write (an event to set, or a completion to queue, would each cost the
// system one more request, under Wine about ten times the write itself). Only when the
// slot is full is that write given up and the record written again with an event, on
// which the wait for room then sleeps until the write is done or the wait is over. A
// record is written from a copy that lives as long as its write can, since a given-up
// write is settled by the system after it was cancelled.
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
            io->room = CreateEventA(nullptr, TRUE, FALSE, nullptr);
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
            // The system may still write into it (and set its event): it is left to the
            // system.
            static_cast<void>(io.release());
        }
    }

    WriteOutcome Write(const void* record, std::size_t size, uint32_t waitMs) {
        if (!IsOpen() || size > sizeof io->data || !Settled()) {
            return WriteOutcome::Failed;
        }
        std::memcpy(io->data, record, size);
        const ULONGLONG start = GetTickCount64();
        NTSTATUS status = WriteCancelled;
        if (!fullLately) {
            status = Start(nullptr, size);
            if (status == WritePending) {
                // The slot is full. The write without an event cannot be waited for: it is
                // cancelled, and unless it got through meanwhile, written again with one.
                CancelIoEx(handle, nullptr);
                if (!SettleCancelled()) {
                    return WriteOutcome::TimedOut;
                }
                status = static_cast<NTSTATUS>(io->status.Status);
            }
        }
        if (status == WriteCancelled) {
            status = WaitWithRoom(size, Left(start, waitMs));
        }
        if (status == WriteTimedOut) {
            return WriteOutcome::TimedOut;
        }
        return status == WriteDone && io->status.Information == size ? WriteOutcome::Written
                                                                     : WriteOutcome::Failed;
    }

  private:
    // How long a cancelled write may take to be settled.
    static constexpr uint32_t CancelSettleMs = 1000;
    // Waits of no time before the settling waits a millisecond at a time.
    static constexpr int QuickSettleTurns = 16;

    struct WriteState {
        IO_STATUS_BLOCK status{};
        HANDLE room = nullptr;  // set when the write with an event is done
        uint8_t data[DupeRequestSize]{};
        ~WriteState() {
            if (room != nullptr) {
                CloseHandle(room);
            }
        }
    };

    static uint32_t Left(ULONGLONG start, uint32_t waitMs) {
        const ULONGLONG spent = GetTickCount64() - start;
        return spent >= waitMs ? 0 : waitMs - static_cast<uint32_t>(spent);
    }

    // Starts the write of the record in io; returns its status (pending: the slot is full).
    NTSTATUS Start(HANDLE event, std::size_t size) {
        io->status.Status = WritePending;
        io->status.Information = 0;
        const NTSTATUS status = NtWriteFile(handle, event, nullptr, nullptr, &io->status, io->data,
                                            static_cast<ULONG>(size), nullptr, nullptr);
        if (status == WritePending) {
            return status;
        }
        if (!Settled()) {
            io->status.Status = status;  // refused: the system wrote no status
        }
        return static_cast<NTSTATUS>(io->status.Status);
    }

    // Writes the record again with the event and sleeps on it until it is done, at most
    // waitMs; then gives it up. Returns the write's status (timeout: nothing was written).
    NTSTATUS WaitWithRoom(std::size_t size, uint32_t waitMs) {
        ResetEvent(io->room);
        const NTSTATUS status = Start(io->room, size);
        fullLately = status == WritePending;
        if (!fullLately) {
            return status;
        }
        if (WaitForSingleObject(io->room, waitMs) != WAIT_OBJECT_0) {
            CancelIoEx(handle, nullptr);
            if (WaitForSingleObject(io->room, CancelSettleMs) != WAIT_OBJECT_0 || !Settled()) {
                return WriteTimedOut;  // left to the system
            }
        }
        const auto settled = static_cast<NTSTATUS>(io->status.Status);
        return settled == WriteCancelled ? WriteTimedOut : settled;
    }

    // Waits until the cancelled write without an event is settled, which the system does
    // at this thread's next call to it: under Wine any wait runs what the system has for
    // the thread, even one of no time, so the first of these waits settles it as a rule.
    bool SettleCancelled() {
        const ULONGLONG start = GetTickCount64();
        for (int turn = 0; !Settled(); ++turn) {
            if (GetTickCount64() - start >= CancelSettleMs) {
                return false;
            }
            WaitForSingleObject(io->room, turn < QuickSettleTurns ? 0 : 1);
        }
        return true;
    }

    bool Settled() const {
        // Written by the system when the write ends.
        const volatile NTSTATUS& status = io->status.Status;
        return status != WritePending;
    }

    HANDLE handle = INVALID_HANDLE_VALUE;
    std::unique_ptr<WriteState> io;
    // The last write with an event found the slot full: the next one goes with an event at
    // once, since a slot that stays full (another process floods it) would have the write
    // without one cancelled every time.
    bool fullLately = false;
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

    bool OpenSlot(CoordSlot slot) override {
        if (Slot(slot).Open(SlotName(slot))) {
            return true;
        }
        // The slot exists while the coordinator's window does; a refusal then is most often
        // another process holding it open without write sharing (Wine refuses a second
        // writer then).
        const DWORD error = GetLastError();
        openFailure = std::string("its mailslot ") + SlotName(slot) + " refuses writers (" +
                      SystemErrorText(error) + ", error " + std::to_string(error) +
                      "): another process may hold it open";
        return false;
    }

    std::string OpenFailure() const override { return openFailure; }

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
    std::string openFailure;
    UINT lookupMsg;
};

}  // namespace

std::unique_ptr<CoordinatorTransport> MakeSystemTransport() {
    return std::make_unique<Win32Transport>();
}

uint32_t HelloWindowOf(HWND window) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}
