// TRequestService: applies the Add, Test and Advise requests of the Harvex instances to
// SubjectList and FileList, keeps each process's latest Advise per list, holds each
// process's latest Test answer until the lookup message collects it, keeps the request
// counters and loads and saves the two lists.
//
// A held request is the record as it arrived plus the three handles of its texts in the
// shared string table; the record's own 32-bit handle slots cannot hold our handles and
// are cleared in the copy. Only the advice lists hold handles; a held answer is the
// process id and the result. The service is a holder of the string table's texts (the
// advice), and after each request it lets the table sweep the texts that nothing holds
// any more, so that the table follows what is held, not what was seen.
//
// An answer stays held until its process's next Test replaces it (a process has one Test
// outstanding at a time), its process says hello again (DropAnswerHeardBy), or its process
// is gone; a lookup only marks it collected, since any local process can send the lookup
// naming any process id. Which held answer answers a lookup is the lookup's rule in
// docs/protocol.md, which TCoordService::EvDupeLookup follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "coord/coord_host.h"
#include "coord/list_file_session.h"
#include "coord/process_sweep.h"
#include "coord/request_sharing.h"
#include "dupes/list_statistics.h"
#include "dupes/string_manager.h"
#include "dupes/text_holder.h"
#include "protocol/records.h"
#include "util/file_error.h"

class TDupeStringManager;

struct HeldRequest {
    DupeRequest record;
    InternedStr name;
    InternedStr subject;
    InternedStr from;
};

// One process's latest advice in one list; heard orders the entries by their last Advise.
struct HeldAdvice {
    HeldRequest request;
    uint64_t heard;
};

// One process's latest Test answer.
struct HeldAnswer {
    uint32_t processId;
    int32_t result;
    bool collected;  // a lookup has given it
    // Its lookup may have been lost (a stall, or a hello that came after it): a lookup
    // that finds it uncollected reads on before it trusts it.
    bool suspect;
    uint64_t heard;  // serial number of the serving, across all answers
};

class TRequestService final : public TextHolder {
  public:
    // At most this many answers and this many advice entries per list are held; beyond,
    // the one heard from longest ago goes.
    static constexpr std::size_t MaxHeldReplies = 1024;
    static constexpr std::size_t MaxAdvicePerList = 256;
    // The lists are saved after every SaveEveryAdds-th Add request.
    static constexpr int32_t SaveEveryAdds = 101;

    // REQUIRES: SubjectList and FileList exist on strings (CreateDupeLists) before any
    // request is served or a list is loaded.
    TRequestService(CoordHost& host, TStringManager& strings, std::string subjectListPath,
                    std::string fileListPath);

    // Serves one request record: interns its texts, acts on its op, counts, traces; then
    // the string table may sweep.
    void ServeRequest(const DupeRequest& record);

    // Shares the lists with other machines through sharing: every Add, every Test that
    // renews a held entry and every Advise go to it, and a Test counts its advice. None
    // (the default) shares nothing. REQUIRES: sharing outlives its use here.
    void ShareThrough(RequestSharing* sharing) { this->sharing = sharing; }

    // Keeps the texts of every held advice.
    void MarkTexts(TextMarker& marker) const override;

    // The held answer of processId, which is then marked collected; none when there is
    // none. Only right once the asker's own Test record is known to be served.
    std::optional<LookupResult> TakeHeldReply(uint32_t processId);
    // When the held answer of processId was served (a serial number, 0 without one).
    uint64_t ReplyHeard(uint32_t processId) const;
    // Whether processId has an answer that no lookup has given yet.
    bool HasFreshReply(uint32_t processId) const;
    // The serial number of the last answer or advice served (0 before any).
    uint64_t Heard() const { return heard; }
    // Whether the answer of processId that no lookup has given yet is suspect.
    bool IsSuspect(uint32_t processId) const;
    // Drops the held answer of processId when it was served at or before the serial
    // heardBy (an uncollected one is counted as dropped); a later one is marked suspect.
    void DropAnswerHeardBy(uint32_t processId, uint64_t heardBy);
    // Marks every answer no lookup has given yet suspect.
    void SuspectUncollected();

    // Drops the advice and the answers of processes that no longer exist, when a list has
    // grown past its sweep mark.
    void SweepGoneProcesses();

    // While held, an Add does not save the lists (the Adds are still counted, and the
    // first Add after the hold saves them when its turn has come).
    void HoldPeriodicSaves(bool hold) { periodicSavesHeld = hold; }

    // Loads each list whose save setting is on from its file and its journal, at most
    // once per run, and from then on keeps its changes in the journal (ListFileSession); a
    // list whose save setting went off is no longer kept, one whose setting came back on
    // is kept again.
    void LoadLists();
    // At the end of a pass: the journals get what the pass changed (one write and one
    // flush each), a finished rewrite of a list file is picked up and an asked one started.
    void EndPass();
    // Before a lookup's answer: what the lists changed since their journals were last
    // written goes to them now (one write each, the flush left to the journal's thread),
    // so that nothing whose effect an instance may see is lost at a kill.
    void WriteJournals();
    // Saves each list whose save setting is on, now, with its newest state (after the
    // rewrite under way, if any; its journal then goes), tracing a line for each and
    // another for a save that failed (see ListFileSession). Returns the failed saves (none when
    // every file was written).
    std::vector<FileError> SaveLists();
    // The keepers of the two list files.
    ListFileSession& SubjectListFile() { return subjectListFile; }
    ListFileSession& FileListFile() { return fileListFile; }

    // Requests served so far.
    uint64_t Served() const { return served; }

    const RequestCounters& Counters() const { return counters; }
    // What each list did since start and today (Tests, duplicates, Adds, what came from
    // other machines); other machines' Adds are counted by the sharing target.
    TListStatistics& Statistics() { return statistics; }
    const TListStatistics& Statistics() const { return statistics; }
    std::size_t HeldReplies() const { return replies.size(); }
    std::size_t DroppedReplies() const { return droppedReplies; }
    // The advice lists, the only holders of string-table handles here.
    const std::vector<HeldAdvice>& SubjectAdvice() const { return subjectAdvice; }
    const std::vector<HeldAdvice>& FileAdvice() const { return fileAdvice; }

  private:
    void DoAdd(const HeldRequest& request);
    void DoTest(HeldRequest& request);
    // The Test of key in list, shared when it renewed a held entry; the entry it found.
    DupeEntry* TestList(TDupeStringManager& list, InternedStr key, const HeldRequest& request);
    void DoAdvise(const HeldRequest& request);
    // Whether another local process / another machine's process advised the request's item.
    bool AdvisedLocally(const HeldRequest& request) const;
    bool AdvisedRemotely(const HeldRequest& request) const;
    void UpdateStats();
    void HoldReply(const HeldRequest& request);
    HeldAnswer* FindReply(uint32_t processId);
    const HeldAnswer* FindReply(uint32_t processId) const;
    // Counts an answer nobody will collect, and traces it when the trace is on.
    void DropReply(uint32_t processId, const char* why);
    std::vector<HeldAdvice>& AdviceFor(int32_t listKind);
    const std::vector<HeldAdvice>& AdviceFor(int32_t listKind) const;

    CoordHost& host;
    TStringManager& strings;
    RequestSharing* sharing = nullptr;
    ListFileSession subjectListFile;
    ListFileSession fileListFile;

    std::vector<HeldAnswer> replies;
    std::vector<HeldAdvice> subjectAdvice;
    std::vector<HeldAdvice> fileAdvice;
    ProcessSweep repliesSweep;
    ProcessSweep subjectAdviceSweep;
    ProcessSweep fileAdviceSweep;
    uint64_t heard = 0;
    RequestCounters counters;
    TListStatistics statistics;
    int32_t statTicks = 0;
    int32_t addsSinceSave = 0;
    bool periodicSavesHeld = false;
    uint64_t served = 0;
    std::size_t droppedReplies = 0;
};
