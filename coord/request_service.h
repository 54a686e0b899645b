// TRequestService: applies the Add, Test and Advise requests of the Harvex instances to
// SubjectList and FileList, keeps each process's latest Advise per list, queues Test
// answers until the testing process collects them with the lookup message, keeps the
// request counters and loads and saves the two lists.
//
// A held request is the record as it arrived plus the three handles of its texts in the
// shared string table; the record's own 32-bit handle slots cannot hold our handles and
// are cleared in the copy.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <vector>

#include "coord/request_host.h"
#include "dupes/string_manager.h"
#include "protocol/records.h"

struct HeldRequest {
    DupeRequest record;
    InternedStr name;
    InternedStr subject;
    InternedStr from;
};

class TRequestService {
  public:
    // How long a lookup goes on running passes for an answer that is not there yet.
    static constexpr std::chrono::milliseconds DefaultLookupWait{250};
    // Answers nobody collected beyond this many are dropped, oldest first; as many
    // abandoned lookups are remembered at most.
    static constexpr std::size_t MaxHeldReplies = 256;
    // The lists are saved after every SaveEveryAdds-th Add request.
    static constexpr int32_t SaveEveryAdds = 101;

    // REQUIRES: SubjectList and FileList exist on strings (CreateDupeLists) before any
    // request is served or a list is loaded.
    TRequestService(RequestHost& host, TStringManager& strings, std::string subjectListPath,
                    std::string fileListPath,
                    std::chrono::milliseconds lookupWait = DefaultLookupWait);

    // Serves one request record: interns its texts, acts on its op, counts, traces.
    void ServeRequest(const DupeRequest& record);

    // The answer for the lookup message of processId: Duplicate or NotDuplicate from the
    // process's queued Test answer, serving the waiting requests while it is not there yet
    // (and whole mailslot passes once no request waits).
    // NoAnswer at once without a request mailslot, and NoAnswer when no answer came within
    // the lookup wait; the answer that comes late is then dropped, not kept for the
    // process's next Test.
    LookupResult EvDupeLookup(uint32_t processId);

    // A process that connects again (its hello) starts afresh: no late answer of an
    // earlier, abandoned lookup is pending for it any more.
    void ProcessReconnected(uint32_t processId);

    // Loads each list whose save setting is on from its file, at most once per run.
    void LoadLists();
    // Saves each list whose save setting is on, tracing a line for each.
    void SaveLists();

    const RequestCounters& Counters() const { return counters; }
    std::size_t HeldReplies() const { return replies.size(); }
    std::size_t DroppedReplies() const { return droppedReplies; }

  private:
    void DoAdd(const HeldRequest& request);
    void DoTest(HeldRequest& request);
    void DoAdvise(const HeldRequest& request);
    bool AdvisedElsewhere(const HeldRequest& request) const;
    void UpdateStats();
    void QueueReply(const HeldRequest& request);
    // Takes the queued answer of processId out of the replies; false when there is none.
    bool TakeReply(uint32_t processId, int32_t& resultOut);
    std::vector<HeldRequest>& AdviceFor(int32_t listKind);
    const std::vector<HeldRequest>& AdviceFor(int32_t listKind) const;

    RequestHost& host;
    TStringManager& strings;
    std::string subjectListPath;
    std::string fileListPath;
    std::chrono::milliseconds lookupWait;

    std::deque<HeldRequest> replies;  // newest first
    std::vector<HeldRequest> subjectAdvice;
    std::vector<HeldRequest> fileAdvice;
    std::set<uint32_t> abandonedLookups;  // processes whose last lookup gave up
    RequestCounters counters;
    int32_t statTicks = 0;
    int32_t addsSinceSave = 0;
    bool subjectListLoaded = false;
    bool fileListLoaded = false;
    std::size_t droppedReplies = 0;
};
