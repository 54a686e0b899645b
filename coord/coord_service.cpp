#include "coord/coord_service.h"

#include <algorithm>

namespace {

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
                             std::string logPath)
    : host(host),
      slots(slots),
      requests(host, strings, std::move(subjectListPath), std::move(fileListPath)),
      log(std::move(logPath)),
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
    // A pass lets sent messages in between records; one that asks for a pass (a timer
    // message any process can send) waits for the next.
    if (passing) {
        return;
    }
    passing = true;
    bool leftBehind = false;
    for (Slot slot : {Slot::Requests, Slot::Hellos, Slot::LogLines}) {
        int served = 0;
        while (served < PassBudget && ServeNext(slot)) {
            if (++served % LookupsEvery == 0) {
                host.AnswerWaitingLookups();
            }
        }
        leftBehind = leftBehind || served == PassBudget;
    }
    if (instances.SweepGoneProcesses([this](uint32_t pid) { return !host.ProcessExists(pid); })) {
        menuChanged = true;
    }
    ShowMenuIfChanged();
    requests.SweepGoneProcesses();
    requests.EndPass();
    passing = false;
    if (leftBehind) {
        host.PassAgain();
    }
}

void TCoordService::ServeWaiting(std::chrono::milliseconds bound) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + bound;
    requests.HoldPeriodicSaves(true);
    for (Slot slot : {Slot::Requests, Slot::Hellos, Slot::LogLines}) {
        for (int served = 0; served < CloseBudget && Clock::now() < deadline && ServeNext(slot);
             ++served) {
        }
    }
    requests.HoldPeriodicSaves(false);
    ShowMenuIfChanged();
}

void TCoordService::ShowMenuIfChanged() {
    if (!menuChanged) {
        return;
    }
    menuChanged = false;
    std::vector<InstanceMenuItem> items = instances.MenuItems();
    const bool same = std::equal(items.begin(), items.end(), shownMenu.begin(), shownMenu.end(),
                                 [](const InstanceMenuItem& a, const InstanceMenuItem& b) {
                                     return a.commandId == b.commandId && a.text == b.text;
                                 });
    if (!same) {
        host.ShowInstanceMenu(items);
        shownMenu = std::move(items);
    }
}

LookupResult TCoordService::EvDupeLookup(uint32_t processId) {
    if (!slots.Holds(Slot::Requests)) {
        return LookupResult::NoAnswer;
    }
    // The asker wrote its Test before it asked: it waits in the request slot behind what
    // others wrote before it, or a pass served it already. Serving stops at the first Test
    // of the asker served here, which is its newest, so a flood written after it waits.
    // An answer no lookup has given yet is most likely the one asked for; a look at the
    // next waiting request catches a newer Test of the asker right behind it (as after a
    // Test written under its id by another process, which would shift its answers by one).
    const int budget = requests.HasFreshReply(processId) ? FreshCheckBudget : LookupBudget;
    const uint64_t heardBefore = requests.ReplyHeard(processId);
    for (int served = 0; served < budget && ServeNext(Slot::Requests); ++served) {
        if (requests.ReplyHeard(processId) != heardBefore) {
            break;
        }
    }
    // Every waiting request up to the asker's Test is served (or the budget, larger than
    // what a slot holds ahead of one record, is spent): the newest answer is the asker's.
    auto held = requests.TakeHeldReply(processId);
    return held ? *held : LookupResult::NoAnswer;
}

void TCoordService::HandleHello(const HelloRecord& record) {
    host.Trace(instances.HandleHello(record));
    menuChanged = true;
}

void TCoordService::HandleLogLine(const LogLineRecord& record) {
    std::string_view text = FieldText(record.text);
    log.Append(text);
    if (host.TraceOn()) {
        host.Trace("LOG: " + OneLogLine(text));
    }
}
