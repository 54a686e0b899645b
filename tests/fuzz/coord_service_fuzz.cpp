// Any messages in the three mailslots and any lookups, served as the coordinator serves
// them: the records are decoded (or dropped) and handed to the request service, the
// instance registry and the log collector. Whatever came before, a peer that then adds
// an item and tests it gets Duplicate, for a subject and for a file.
//
// Input: a run of steps. A step's first byte picks what it is (low two bits) and its size:
//   0, 1, 2  a message into the request, hello or log slot; the next byte gives its size
//            (250 and more: exactly the record's size, else four bytes a unit), the bytes
//            after it its contents (zeros once the input runs out)
//   3        a lookup for the process id in the next byte, or a whole pass
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "coord/coord_service.h"
#include "dupes/dupe_list.h"
#include "tests/coord/coord_stand_ins.h"
#include "tests/support/test_records.h"

namespace {

class Input {
  public:
    Input(const uint8_t* data, std::size_t size) : data(data), size(size) {}
    bool Empty() const { return at >= size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    std::vector<uint8_t> Bytes(std::size_t n) {
        std::vector<uint8_t> bytes(n, 0);
        for (std::size_t i = 0; i < n && at < size; ++i) {
            bytes[i] = data[at++];
        }
        return bytes;
    }

  private:
    const uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
};

constexpr std::size_t RecordSizes[] = {DupeRequestSize, HelloRecordSize, LogLineRecordSize};
constexpr Slot Slots[] = {Slot::Requests, Slot::Hellos, Slot::LogLines};

uint32_t ReadId(const std::vector<uint8_t>& message, std::size_t offset) {
    uint32_t id = 0;
    if (message.size() >= offset + sizeof id) {
        std::memcpy(&id, message.data() + offset, sizeof id);
    }
    return id;
}

// Mailslots that hand out messages of any size, as the input made them.
class RawSlots : public MailslotReader {
  public:
    void Put(Slot slot, std::vector<uint8_t> bytes) {
        queues[Index(slot)].push_back(std::move(bytes));
    }
    template <typename Record>
    void PutRecord(const Record& record) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        Put(Slot::Requests, std::vector<uint8_t>(bytes, bytes + sizeof record));
    }
    bool Holds(Slot) const override { return true; }
    std::optional<std::size_t> Read(Slot slot, uint8_t* buffer, std::size_t capacity) override {
        std::deque<std::vector<uint8_t>>& queue = queues[Index(slot)];
        if (queue.empty()) {
            return std::nullopt;
        }
        const std::vector<uint8_t> message = std::move(queue.front());
        queue.pop_front();
        const std::size_t n = message.size() < capacity ? message.size() : capacity;
        if (n != 0) {
            std::memcpy(buffer, message.data(), n);
        }
        return n;
    }

  private:
    static std::size_t Index(Slot slot) { return static_cast<std::size_t>(slot); }
    std::deque<std::vector<uint8_t>> queues[3];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    TStringManager strings(sizeof(StringNode), 4);
    CreateDupeLists(strings);
    StandInHost host;
    RawSlots slots;
    TCoordService coord(host, slots, strings, "/nonexistent/dupesubj.lst",
                        "/nonexistent/dupefile.lst", "/dev/null");

    Input input(data, size);
    std::set<uint32_t> named;  // every process id the steps name
    while (!input.Empty()) {
        const uint8_t step = input.Byte();
        const std::size_t kind = step & 3u;
        host.traceOn = (step & 4u) != 0;
        if (kind == 3) {
            const uint8_t id = input.Byte();
            named.insert(id);
            if ((step & 8u) != 0) {
                coord.ServiceMailslots();
            } else {
                coord.EvDupeLookup(id);
            }
            continue;
        }
        const uint8_t unit = input.Byte();
        const std::size_t length = unit >= 250 ? RecordSizes[kind] : std::size_t{unit} * 4;
        std::vector<uint8_t> message = input.Bytes(length);
        named.insert(ReadId(message, kind == 0 ? offsetof(DupeRequest, processId) : 0));
        slots.Put(Slots[kind], std::move(message));
    }

    uint32_t peer = 0x40000000;
    while (named.count(peer) != 0) {
        ++peer;
    }
    for (ListKind kind : {ListKind::Subject, ListKind::File}) {
        slots.PutRecord(Request(DupeOp::Add, kind, peer, "the peer's own item.zip"));
        slots.PutRecord(Request(DupeOp::Test, kind, peer, "the peer's own item.zip"));
        if (coord.EvDupeLookup(peer) != LookupResult::Duplicate) {
            std::abort();
        }
    }
    delete SubjectList;
    delete FileList;
    SubjectList = FileList = nullptr;
    return 0;
}
