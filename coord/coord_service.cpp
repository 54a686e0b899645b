#include "coord/coord_service.h"

#include <thread>

#include "protocol/record_decode.h"

namespace {

// Pause between two passes of a lookup that found nothing yet.
constexpr std::chrono::milliseconds PassPause{1};

const char* SlotWord(Slot slot) {
    switch (slot) {
        case Slot::Requests:
            return "request";
        case Slot::Hellos:
            return "hello";
        case Slot::LogLines:
            return "log";
    }
    return "";
}

}  // namespace

template <typename Record, typename Handle>
bool TCoordService::HandOn(DecodeStatus (*decode)(const void*, std::size_t, Record&),
                           std::size_t size, Handle handle) {
    Record record;
    if (decode(buffer.data(), size, record) != DecodeStatus::Ok) {
        return false;
    }
    handle(record);
    return true;
}

TCoordService::TCoordService(CoordHost& host, MailslotReader& slots, TStringManager& strings,
                             std::string subjectListPath, std::string fileListPath,
                             std::string logPath, std::chrono::milliseconds lookupWait)
    : host(host),
      slots(slots),
      requests(host, strings, std::move(subjectListPath), std::move(fileListPath)),
      log(std::move(logPath)),
      lookupWait(lookupWait),
      buffer(DupeRequestSize + 1) {}

bool TCoordService::ServeNext(Slot slot) {
    auto size = slots.Read(slot, buffer.data(), buffer.size());
    if (!size) {
        return false;
    }
    bool taken = false;
    switch (slot) {
        case Slot::Requests:
            taken = HandOn(DecodeDupeRequest, *size,
                           [this](const DupeRequest& r) { requests.ServeRequest(r); });
            break;
        case Slot::Hellos:
            taken =
                HandOn(DecodeHelloRecord, *size, [this](const HelloRecord& r) { HandleHello(r); });
            break;
        case Slot::LogLines:
            taken = HandOn(DecodeLogLineRecord, *size,
                           [this](const LogLineRecord& r) { HandleLogLine(r); });
            break;
    }
    if (!taken) {
        DropMessage(slot, *size);
    }
    return true;
}

void TCoordService::DropMessage(Slot slot, std::size_t size) {
    ++droppedMessages;
    if (host.TraceOn()) {
        host.Trace("Dropped a " + std::to_string(size) + "-byte message from the " +
                   SlotWord(slot) + " slot (" + std::to_string(droppedMessages) +
                   " dropped in all)");
    }
}

void TCoordService::ServiceMailslots() {
    for (Slot slot : {Slot::Requests, Slot::Hellos, Slot::LogLines}) {
        while (ServeNext(slot)) {
        }
    }
}

LookupResult TCoordService::EvDupeLookup(uint32_t processId) {
    if (!slots.Holds(Slot::Requests)) {
        return LookupResult::NoAnswer;
    }
    const auto deadline = std::chrono::steady_clock::now() + lookupWait;
    bool first = true;
    for (;;) {
        if (auto answer = requests.TakeReply(processId)) {
            return *answer;
        }
        // The asker wrote its record before it asked, so serving the waiting requests is
        // enough; hellos and log lines wait for the timer's pass, since every read of an
        // empty mailslot costs a round trip to the system. Serving all waiting requests,
        // not just up to the asker's, answers the other waiting peers at once.
        bool servedAny = false;
        while (ServeNext(Slot::Requests)) {
            servedAny = true;
        }
        if (servedAny) {
            continue;
        }
        if (!first && std::chrono::steady_clock::now() >= deadline) {
            requests.LookupAbandoned(processId);
            return LookupResult::NoAnswer;
        }
        if (!first) {
            std::this_thread::sleep_for(PassPause);
        }
        first = false;
        ServiceMailslots();
    }
}

void TCoordService::HandleHello(const HelloRecord& record) {
    host.Trace(instances.HandleHello(record));
    requests.ProcessReconnected(record.processId);
    host.ShowInstanceMenu(instances.MenuItems());
}

void TCoordService::HandleLogLine(const LogLineRecord& record) {
    std::string_view text = FieldText(record.text);
    log.Append(text);
    if (host.TraceOn()) {
        host.Trace("LOG: " + std::string(text));
    }
}
