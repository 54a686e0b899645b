// A coordinator in memory for native tests of the peer side: a FakeTransport hands its
// records to a FakeCoordinator, which keeps them and answers lookups by a rule the test
// sets. Stopping or restarting it strands the slots and window opened before, as a real
// coordinator's exit does.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "protocol/coordinator_transport.h"
#include "protocol/records.h"
#include "tests/support/test_records.h"

struct FakeCoordinator {
    bool running = true;
    // Whether each slot (Dupe, Info, Logs) exists while running.
    std::array<bool, 3> slotExists{true, true, true};
    // Held open by another process: opening it is refused, with the reason said.
    std::array<bool, 3> slotHeld{false, false, false};
    // Opens per slot, over every transport.
    std::array<int, 3> opens{};
    int generation = 0;  // bumped by each stop and start

    std::vector<HelloRecord> hellos;
    std::vector<DupeRequest> requests;
    std::vector<LogLineRecord> logs;
    int lookups = 0;
    int strayWrites = 0;  // records written to a slot not open on this coordinator
    // Whether each slot (Dupe, Info, Logs) is full: a write then waits its whole wait and
    // times out, as against a coordinator that stopped reading. The waits asked for.
    std::array<bool, 3> slotFull{false, false, false};
    std::vector<uint32_t> writeWaits;
    std::vector<uint32_t> lookupWaits;
    // The answer to a lookup; not a duplicate unless a test says otherwise.
    std::function<int64_t(uint32_t processId)> answer = [](uint32_t) {
        return Answer(LookupResult::NotDuplicate);
    };

    void Stop() {
        running = false;
        ++generation;
    }
    void Start() {
        running = true;
        ++generation;
    }
};

class FakeTransport final : public CoordinatorTransport {
  public:
    FakeTransport(FakeCoordinator& coordinator, uint32_t processId)
        : coord(coordinator), pid(processId) {}

    bool FindCoordinator() override {
        windowGeneration = coord.running ? coord.generation : -1;
        return coord.running;
    }
    bool IsSlotOpen(CoordSlot slot) const override { return slotGeneration[Index(slot)] >= 0; }
    bool OpenSlot(CoordSlot slot) override {
        if (!coord.running || !coord.slotExists[Index(slot)]) {
            return false;
        }
        if (coord.slotHeld[Index(slot)]) {
            failure = "its mailslot " + std::to_string(Index(slot)) + " refuses writers";
            return false;
        }
        ++coord.opens[Index(slot)];
        slotGeneration[Index(slot)] = coord.generation;
        return true;
    }
    std::string OpenFailure() const override { return failure; }
    void CloseAll() override {
        slotGeneration.fill(-1);
        windowGeneration = -1;
    }
    WriteOutcome Write(CoordSlot slot, const void* record, std::size_t size,
                       uint32_t waitMs) override {
        if (!coord.running || slotGeneration[Index(slot)] != coord.generation) {
            ++coord.strayWrites;  // never opened, or opened on a coordinator that is gone
            return WriteOutcome::Failed;
        }
        coord.writeWaits.push_back(waitMs);
        if (coord.slotFull[Index(slot)]) {
            return WriteOutcome::TimedOut;
        }
        switch (slot) {
            case CoordSlot::Dupe:
                Keep(coord.requests, record, size);
                break;
            case CoordSlot::Info:
                Keep(coord.hellos, record, size);
                break;
            case CoordSlot::Logs:
                Keep(coord.logs, record, size);
                break;
        }
        return WriteOutcome::Written;
    }
    int64_t SendLookup(uint32_t processId, uint32_t waitMs) override {
        if (!coord.running || windowGeneration != coord.generation) {
            return 0;
        }
        coord.lookupWaits.push_back(waitMs);
        ++coord.lookups;
        return coord.answer(processId);
    }
    uint32_t ProcessId() const override { return pid; }

  private:
    static int Index(CoordSlot slot) { return static_cast<int>(slot); }
    template <typename Record>
    static void Keep(std::vector<Record>& into, const void* record, std::size_t size) {
        // A message of the wrong size would be refused by the real mailslot.
        if (size == sizeof(Record)) {
            Record copy;
            std::memcpy(&copy, record, sizeof copy);
            into.push_back(copy);
        }
    }

    FakeCoordinator& coord;
    uint32_t pid;
    int windowGeneration = -1;
    std::array<int, 3> slotGeneration{-1, -1, -1};
    std::string failure;
};

inline std::unique_ptr<CoordinatorTransport> MakeFake(FakeCoordinator& coord,
                                                      uint32_t processId = 4242) {
    return std::make_unique<FakeTransport>(coord, processId);
}
