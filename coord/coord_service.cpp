#include "coord/coord_service.h"

#include <algorithm>
#include <chrono>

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
      buffer(DupeRequestSize + 1),
      clock([] {
          return std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now().time_since_epoch())
              .count();
      }),
      awakeAt(clock()) {}

void TCoordService::SetClock(std::function<int64_t()> newClock) {
    clock = std::move(newClock);
    awakeAt = clock();
}

void TCoordService::NoteAwake() {
    const int64_t now = clock();
    if (now - awakeAt >= StallMs) {
        readOnPending = true;
    }
    awakeAt = now;
}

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
    NoteAwake();
    bool leftBehind = false;
    for (Slot slot : {Slot::Requests, Slot::Hellos, Slot::LogLines}) {
        int served = 0;
        bool emptied = false;
        while (served < PassBudget && !emptied) {
            if (!ServeNext(slot)) {
                emptied = true;
            } else if (++served % LookupsEvery == 0) {
                NoteAwake();
                host.AnswerWaitingLookups();
            }
        }
        if (slot == Slot::Hellos && emptied) {
            hellosEmptyAt = requests.Heard();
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

void TCoordService::DropEndedInstances() {
    if (instances.DropGoneProcesses([this](uint32_t pid) { return !host.ProcessExists(pid); })) {
        menuChanged = true;
    }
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
    NoteAwake();
    // The asker wrote its Test before it asked, behind what others wrote before it, so
    // its newest Test waits in the slot or was served already (docs/protocol.md).
    const uint64_t heardBefore = requests.ReplyHeard(processId);
    auto askersTestServed = [&] { return requests.ReplyHeard(processId) != heardBefore; };
    if (readOnPending) {
        // After a stall or an unanswered lookup a peer may have two Tests waiting (one whose
        // lookup ran out, and its next): read on to the end of what waits, at least what a
        // slot holds, so that its newest is served, however many it wrote. Any answer still
        // uncollected then may be that of a lost lookup.
        readOnPending = false;
        for (int served = 0; served < LookupBudget && ServeNext(Slot::Requests);) {
            if (++served >= ReadOnBudget && askersTestServed()) {
                break;
            }
        }
        requests.SuspectUncollected();
    } else if (!requests.HasFreshReply(processId)) {
        // The asker has one Test outstanding, so the first of its Tests served here is its
        // newest, and a flood written after it waits.
        for (int served = 0; served < LookupBudget && ServeNext(Slot::Requests); ++served) {
            if (askersTestServed()) {
                break;
            }
        }
    } else if (requests.IsSuspect(processId)) {
        // The uncollected answer may be that of a Test whose lookup was lost: the asker's
        // newer Test may still wait behind it, within what a slot holds.
        for (int served = 0; served < ReadOnBudget && ServeNext(Slot::Requests); ++served) {
            if (askersTestServed()) {
                break;
            }
        }
    }
    // Otherwise the asker's answer waits, served since its last lookup: that of its newest
    // Test, as no lookup of it was lost since.
    NoteAwake();
    auto held = requests.TakeHeldReply(processId);
    if (!held) {
        // Its Test may still wait beyond the budget: the next lookup reads on past it.
        readOnPending = true;
        return LookupResult::NoAnswer;
    }
    // What was served up to this answer is written before the asker can act on it.
    requests.WriteJournals();
    return *held;
}

void TCoordService::HandleHello(const HelloRecord& record) {
    // A peer that says hello or goodbye asks for nothing older: an answer served before
    // the hello slot was last found empty is that of a Test written before this hello.
    requests.DropAnswerHeardBy(record.processId, hellosEmptyAt);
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
