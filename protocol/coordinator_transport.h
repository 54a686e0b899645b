// The platform end of a peer's link to the coordinator: finding its window, the write
// ends of the three mailslots, the lookup message and the peer's process id. The client
// keeps all protocol logic and talks only to this interface, so that logic runs natively
// against a fake; coordinator_transport_win.cpp is the real one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

enum class CoordSlot { Dupe, Info, Logs };

// How long a peer waits for the coordinator in one exchange: a Test (its write and its
// lookup together), or the write of any other record. A coordinator serves answers within
// milliseconds, even with a dialog or the close question open; one that has not taken a
// record or answered after this long is stopped or hung (a full slot that nobody reads
// makes a write wait), and the peer goes on without it rather than hang with it.
inline constexpr uint32_t LookupWaitMs = 5000;

// What became of one record written into a slot.
enum class WriteOutcome {
    Written,   // the whole record is in the slot
    Failed,    // the slot is not open, or the system refused the record
    TimedOut,  // the slot stayed full for the whole wait; nothing was written
};

class CoordinatorTransport {
  public:
    virtual ~CoordinatorTransport() = default;

    // Looks for the coordinator's window anew; returns whether one exists now.
    virtual bool FindCoordinator() = 0;
    // Whether the write end of the slot is open.
    virtual bool IsSlotOpen(CoordSlot slot) const = 0;
    // Opens the write end of the slot; returns whether it is open now.
    virtual bool OpenSlot(CoordSlot slot) = 0;
    // Why the last OpenSlot that failed did, in words that go after "the coordinator's
    // window is there, but" ("its mailslot NAME refuses writers (REASON)"); empty when the
    // transport cannot tell.
    virtual std::string OpenFailure() const { return {}; }
    // Closes every open slot and forgets the window.
    virtual void CloseAll() = 0;
    // Writes one whole record into the slot as one message, waiting at most waitMs for
    // room in it (0: only when there is room now).
    virtual WriteOutcome Write(CoordSlot slot, const void* record, std::size_t size,
                               uint32_t waitMs) = 0;
    // Sends the lookup message for processId to the window found last and waits for the
    // answer, at most waitMs; returns what the window returned, 0 when there was no window
    // or no answer in that time.
    virtual int64_t SendLookup(uint32_t processId, uint32_t waitMs) = 0;
    // The id of the process this transport runs in.
    virtual uint32_t ProcessId() const = 0;
};

// The transport of the running system (Win32 mailslots, window and message). Only the
// Win32 build has it.
std::unique_ptr<CoordinatorTransport> MakeSystemTransport();
