#include "protocol/coordinator_transport_win.h"

#include <memory>

#include "protocol/coordinator_transport.h"
#include "protocol/records.h"

namespace {

// A file handle closed when it goes.
class ScopedFile {
  public:
    ScopedFile() = default;
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;
    ~ScopedFile() { Close(); }

    bool IsOpen() const { return handle != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle; }
    void Reset(HANDLE h) {
        Close();
        handle = h;
    }
    void Close() {
        if (IsOpen()) {
            CloseHandle(handle);
            handle = INVALID_HANDLE_VALUE;
        }
    }

  private:
    HANDLE handle = INVALID_HANDLE_VALUE;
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
        // Write sharing as well as read sharing: Wine refuses a second writer that asks
        // for read sharing only while another holds the slot, and several peers write
        // into the same slots at once. Windows grants both forms alike.
        Slot(slot).Reset(CreateFileA(SlotName(slot), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
        return Slot(slot).IsOpen();
    }

    void CloseAll() override {
        for (ScopedFile& slot : slots) {
            slot.Close();
        }
        coordWindow = nullptr;
    }

    void Write(CoordSlot slot, const void* record, std::size_t size) override {
        if (!Slot(slot).IsOpen()) {
            return;
        }
        DWORD written = 0;
        WriteFile(Slot(slot).Get(), record, static_cast<DWORD>(size), &written, nullptr);
    }

    int64_t SendLookup(uint32_t processId) override {
        if (coordWindow == nullptr) {
            return 0;
        }
        // SMTO_BLOCK: this thread handles nothing else meanwhile, as with a plain send.
        // SMTO_ABORTIFHUNG: a coordinator the system already knows as hung fails at once.
        DWORD_PTR answer = 0;
        if (SendMessageTimeoutA(coordWindow, lookupMsg, 0, static_cast<LPARAM>(processId),
                                SMTO_BLOCK | SMTO_ABORTIFHUNG, LookupWaitMs, &answer) == 0) {
            return 0;
        }
        return static_cast<int64_t>(answer);
    }

    uint32_t ProcessId() const override { return GetCurrentProcessId(); }

  private:
    ScopedFile& Slot(CoordSlot slot) { return slots[static_cast<int>(slot)]; }
    const ScopedFile& Slot(CoordSlot slot) const { return slots[static_cast<int>(slot)]; }

    HWND coordWindow = nullptr;
    ScopedFile slots[3];
    UINT lookupMsg;
};

}  // namespace

std::unique_ptr<CoordinatorTransport> MakeSystemTransport() {
    return std::make_unique<Win32Transport>();
}

uint32_t HelloWindowOf(HWND window) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
}
