// TRequestService: applies the Add, Test and Advise requests of the Harvex instances to
// SubjectList and FileList, keeps each process's latest Advise per list, queues Test
// answers until the testing process collects them with the lookup message, keeps the
// request counters and loads and saves the two lists.
//
// A held request is the record as it arrived plus the three handles of its texts in the
// shared string table; the record's own 32-bit handle slots cannot hold our handles and
// are cleared in the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "coord/coord_host.h"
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
    // Answers nobody collected beyond this many are dropped, oldest first; as many
    // abandoned lookups are remembered at most.
    static constexpr std::size_t MaxHeldReplies = 256;
    // The lists are saved after every SaveEveryAdds-th Add request.
    static constexpr int32_t SaveEveryAdds = 101;

    // REQUIRES: SubjectList and FileList exist on strings (CreateDupeLists) before any
    // request is served or a list is loaded.
    TRequestService(CoordHost& host, TStringManager& strings, std::string subjectListPath,
                    std::string fileListPath);

    // Serves one request record: interns its texts, acts on its op, counts, traces.
    void ServeRequest(const DupeRequest& record);

    // Takes the queued answer of processId out of the replies: Duplicate or NotDuplicate,
    // or none when no answer of that process is queued.
    std::optional<LookupResult> TakeReply(uint32_t processId);
    // A lookup of processId gave up: the answer of its Test, still on its way, is dropped
    // when it comes instead of answering the process's next Test.
    void LookupAbandoned(uint32_t processId);

    // A process that connects again (its hello) starts afresh: no late answer of an
    // earlier, abandoned lookup is pending for it any more.
    void ProcessReconnected(uint32_t processId);

    // Loads each list whose save setting is on from its file, at most once per run.
    void LoadLists();
    // Saves each list whose save setting is on, tracing a line for each and another for
    // a save that failed.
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
    // Counts an answer nobody will collect, and traces it when the trace is on.
    void DropReply(uint32_t processId, const char* why);
    std::vector<HeldRequest>& AdviceFor(int32_t listKind);
    const std::vector<HeldRequest>& AdviceFor(int32_t listKind) const;

    CoordHost& host;
    TStringManager& strings;
    std::string subjectListPath;
    std::string fileListPath;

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
