// TCoordService: what the coordinator does with everything its instances send. One pass
// reads the three mailslots in a fixed order (every waiting request, then every hello,
// then every log line) and hands each record to the request service, the instance registry
// or the log collector; the lookup message collects a Test answer, serving the waiting
// requests until it is there. It reads the slots through MailslotReader and shows what it
// does through CoordHost, so that all of it runs natively against stand-ins.
//
// A message that is not exactly one record of its slot is dropped and counted; with the
// trace on, each drop is traced with the count so far.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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
    // How long a lookup goes on running passes for an answer that is not there yet.
    static constexpr std::chrono::milliseconds DefaultLookupWait{250};

    // REQUIRES: host, slots and strings outlive the service; SubjectList and FileList
    // exist on strings (CreateDupeLists) before anything is served or loaded.
    TCoordService(CoordHost& host, MailslotReader& slots, TStringManager& strings,
                  std::string subjectListPath, std::string fileListPath, std::string logPath,
                  std::chrono::milliseconds lookupWait = DefaultLookupWait);

    // One pass over the three slots: every waiting request, then every hello, then every
    // log line.
    void ServiceMailslots();

    // The answer for the lookup message of processId: Duplicate or NotDuplicate from the
    // process's queued Test answer, serving the waiting requests while it is not there yet
    // (and whole passes once no request waits). NoAnswer at once without the request slot,
    // and NoAnswer when no answer came within the lookup wait; the answer that comes late
    // is then dropped, not kept for the process's next Test.
    LookupResult EvDupeLookup(uint32_t processId);

    // A hello (or goodbye): the registry takes it, its line is traced whatever the switch,
    // the process starts afresh with the request service, and the menu is rebuilt.
    void HandleHello(const HelloRecord& record);
    // A log line: appended to the daily log, and echoed to the trace when it is on.
    void HandleLogLine(const LogLineRecord& record);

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

    CoordHost& host;
    MailslotReader& slots;
    TRequestService requests;
    TInstanceRegistry instances;
    TLogCollector log;
    std::chrono::milliseconds lookupWait;
    std::vector<uint8_t> buffer;
    std::size_t droppedMessages = 0;
};
