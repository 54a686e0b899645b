// TCoordService: what the coordinator does with everything its instances send. A pass
// reads the three mailslots in a fixed order (requests, then hellos, then log lines) and
// hands each record to the request service, the instance registry or the log collector;
// the lookup message collects a Test answer. It reads the slots through MailslotReader and
// shows what it does through CoordHost, so that all of it runs natively against stand-ins.
//
// Any local process can write the slots and send the lookup, as fast as it likes, so a
// pass reads at most PassBudget records of each slot (a slot refilled by a flood no longer
// holds the pass), asks for another pass when it left records behind, lets waiting lookups
// in between records, and rebuilds the instance menu at most once, at its end, and only
// when the items changed.
//
// Which held answer a lookup gives, and why it is the answer of the asker's newest Test,
// is the lookup's rule in docs/protocol.md ("The lookup's rule"); EvDupeLookup is its one
// implementation.
//
// A message that is not exactly one record of its slot is dropped and counted; with the
// trace on, each drop is traced with the count so far.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "coord/coord_host.h"
#include "coord/instance_registry.h"
#include "coord/log_collector.h"
#include "coord/mailslot_reader.h"
#include "coord/request_service.h"
#include "dupes/string_manager.h"
#include "protocol/record_decode.h"
#include "protocol/records.h"

class TCoordService {
  public:
    // Records of one slot that one pass reads at most.
    static constexpr int PassBudget = 64;
    // A pass lets waiting lookups in after every this many records.
    static constexpr int LookupsEvery = 4;
    // Requests one lookup serves at most while looking for the asker's Test (far more than
    // the 93 a slot holds under Wine; about a tenth of a second of work).
    static constexpr int LookupBudget = 4096;
    // Requests a lookup serves at most when it reads on to the end of what waits (more
    // than a slot holds under Wine): every Test the asker wrote before it asked is then
    // served, however many it wrote.
    static constexpr int ReadOnBudget = 128;
    // A gap this long between two moments at which the window's thread could answer a
    // lookup (a stopped or stalled coordinator) may have let a peer's lookup run out.
    static constexpr int64_t StallMs = 1000;
    // What a close serves at most of what still waits: CloseBudget records of each slot,
    // and CloseTimeBound of time for the three together (so neither a flood nor slow
    // serving can hold the close). What still waits then is not served: the lists keep
    // what was served before, and the close goes on to save them.
    static constexpr int CloseBudget = 65536;
    static constexpr std::chrono::milliseconds CloseTimeBound{2000};

    // REQUIRES: host, slots and strings outlive the service; SubjectList and FileList
    // exist on strings (CreateDupeLists) before anything is served or loaded.
    TCoordService(CoordHost& host, MailslotReader& slots, TStringManager& strings,
                  std::string subjectListPath, std::string fileListPath, std::string logPath);

    // One pass over the three slots: up to PassBudget requests, then hellos, then log
    // lines; then the menu when the hellos changed it, the sweep of gone processes, and the
    // end of the pass for the kept lists (their journals written and flushed).
    void ServiceMailslots();

    // Serves the records still waiting in the three slots, in the order of a pass, for at
    // most bound and CloseBudget records of each: what arrived before the close is not
    // lost. The periodic list saves wait meanwhile (the close saves the lists next).
    void ServeWaiting(std::chrono::milliseconds bound = CloseTimeBound);

    // The answer for the lookup message of processId (docs/protocol.md, "The lookup's
    // rule"): Duplicate or NotDuplicate, or NoAnswer when the process has no answer once
    // the waiting requests up to its own Test are served, and at once without the request
    // slot. An answer is given only once what was served is written to the journals.
    LookupResult EvDupeLookup(uint32_t processId);

    // The clock of the stall check, in milliseconds (a steady clock unless a test sets
    // its own).
    void SetClock(std::function<int64_t()> clock);

    // A hello (or goodbye): the registry takes it, its line is traced whatever the switch,
    // and the menu is rebuilt at the end of the pass.
    void HandleHello(const HelloRecord& record);
    // A log line: appended to the daily log, and echoed to the trace when it is on.
    void HandleLogLine(const LogLineRecord& record);

    // The "Harvex" menu is opening: the instances whose process has ended leave the
    // registry, and the menu is shown again when that changed its items.
    void DropEndedInstances();

    TRequestService& Requests() { return requests; }
    const TInstanceRegistry& Instances() const { return instances; }
    TLogCollector& Log() { return log; }
    // Messages dropped because they were not one whole record.
    std::size_t DroppedMessages() const { return droppedMessages; }

  private:
    // Reads the next message of the slot and hands it on when it is one whole record;
    // false when none waited.
    bool ServeNext(Slot slot);
    // Decodes the message of size bytes in the buffer and hands the record to handle;
    // false when it is not one whole record.
    template <typename Record, typename Handle>
    bool HandOn(DecodeStatus (*decode)(const void*, std::size_t, Record&), std::size_t size,
                Handle handle);
    void DropMessage(Slot slot, std::size_t size);
    // The menu, when a hello changed its items since it was last shown.
    void ShowMenuIfChanged();
    // Notes that the thread can answer lookups now; after a stall the next lookup reads
    // on to the end of what waits.
    void NoteAwake();

    CoordHost& host;
    MailslotReader& slots;
    TRequestService requests;
    TInstanceRegistry instances;
    TLogCollector log;
    std::vector<uint8_t> buffer;
    std::size_t droppedMessages = 0;
    bool passing = false;
    bool menuChanged = false;    // a hello or a sweep since the menu was last looked at
    bool readOnPending = false;  // the next lookup reads on to the end of what waits
    uint64_t hellosEmptyAt = 0;  // the requests' serial when the hello slot was last empty
    std::function<int64_t()> clock;
    int64_t awakeAt = 0;
    std::vector<InstanceMenuItem> shownMenu;
};
