/*
 * Applies one request record at a time to the two duplicate lists and holds what the senders ask
 * for later. ServeRequest turns the record's texts into handles and passes it to DoAdd, DoTest or
 * DoAdvise; a Test leaves its result in replies, where a lookup finds it by process id in a
 * separate call. Answers and advice take their serials from the one counter heard, so a serial
 * orders both kinds against each other. The list files are driven from here too, by a count of
 * Adds and by the pass calls, while ListFileSession does the reading and writing.
 */
#include "coord/request_service.h"

#include <algorithm>
#include <utility>

#include "dupes/dupe_list.h"
#include "dupes/dupe_settings.h"

namespace {

// The record carries its op and list kind as plain integers that may hold any value. These
// constants let the raw fields be compared as they are; a kind is cast to ListKind only where it
// is known to be one of the two.
constexpr int32_t Subject = static_cast<int32_t>(ListKind::Subject);
constexpr int32_t File = static_cast<int32_t>(ListKind::File);
constexpr int32_t Add = static_cast<int32_t>(DupeOp::Add);
constexpr int32_t Test = static_cast<int32_t>(DupeOp::Test);
constexpr int32_t Advise = static_cast<int32_t>(DupeOp::Advise);

InternedStr InternField(TStringManager& strings, std::string_view text) {
    return strings.Intern(text)->text;
}

// Reads the result from the request, so for a Test it must run after DoTest has set it. A Test of
// a.zip in the file list that found a duplicate gives "Test File: a.zip Result = TRUE".
std::string RequestLine(const HeldRequest& request) {
    const DupeRequest& r = request.record;
    std::string line = r.op == Advise ? "Advise" : r.op == Add ? "Add" : "Test";
    line += r.listKind == File ? " File: " : " Subject: ";
    line += FieldText(r.nameText);
    if (r.op == Test) {
        line += r.result != 0 ? " Result = TRUE" : " Result = FALSE";
    }
    return line;
}

}  // namespace

TRequestService::TRequestService(CoordHost& host, TStringManager& strings,
                                 std::string subjectListPath, std::string fileListPath)
    : host(host),
      strings(strings),
      subjectListFile(host, std::move(subjectListPath), NoticeKind::SubjectListFile,
                      NoticeKind::SubjectJournal, ListNames{"Subject", "subject", "dupe"}),
      fileListFile(host, std::move(fileListPath), NoticeKind::FileListFile, NoticeKind::FileJournal,
                   ListNames{"File", "file", "dupe_file"}) {
    // From here on a sweep of the table asks MarkTexts which texts this service still needs.
    HoldTextsOf(strings);
}

// Any new member that keeps handles beyond one request must be marked here too, or a sweep frees
// texts it still points to. The answers need no marking, as they carry no handles.
void TRequestService::MarkTexts(TextMarker& marker) const {
    for (const std::vector<HeldAdvice>* advice : {&subjectAdvice, &fileAdvice}) {
        for (const HeldAdvice& held : *advice) {
            marker.Keep(held.request.name);
            marker.Keep(held.request.subject);
            marker.Keep(held.request.from);
        }
    }
}

// The handles in the local request are marked by nobody until DoAdvise stores them, so the sweep
// has to stay the last step: run any earlier, it could free texts that the lists, the advice or
// the sharing are about to use.
void TRequestService::ServeRequest(const DupeRequest& record) {
    HeldRequest request{record, nullptr, nullptr, nullptr};
    request.from = InternField(strings, FieldText(record.fromText));
    request.subject = InternField(strings, FieldText(record.subjectText));
    request.name = InternField(strings, FieldText(record.nameText));
    request.record.info.from = 0;
    request.record.info.subject = 0;
    request.record.nameHandle = 0;
    request.record.link = 0;

    ++served;
    switch (record.op) {
        case Add:
            DoAdd(request);
            break;
        case Test:
            DoTest(request);
            break;
        case Advise:
            DoAdvise(request);
            break;
        // An unknown op changes no list and holds no answer, but it still counts as served.
        default:
            break;
    }
    UpdateStats();
    // Traced after the switch, because only then does a Test's record carry its result.
    if (host.TraceOn()) {
        host.Trace(RequestLine(request));
    }
    // The request's own handles go with it; whatever still needs them holds them.
    strings.SweepIfGrown();
}

void TRequestService::DoAdd(const HeldRequest& request) {
    const DupeRequest& r = request.record;
    if (r.listKind == Subject) {
        SubjectList->Add(request.subject, request.from, r.info.lines);
        ++counters.subjectAdds;
    } else if (r.listKind == File) {
        FileList->Add(request.name, request.from, r.info.lines);
        ++counters.fileAdds;
    }
    if (r.listKind == Subject || r.listKind == File) {
        statistics.Added(static_cast<ListKind>(r.listKind));
    }
    if (sharing != nullptr && (r.listKind == Subject || r.listKind == File)) {
        const ListKind list = static_cast<ListKind>(r.listKind);
        sharing->SharedAdd(list, list == ListKind::Subject ? request.subject : request.name,
                           request.from, r.info.lines);
    }
    // One count covers the Adds of both lists: 60 to the subjects and 41 to the files make 101,
    // and both lists are then asked to rewrite. The increment stands first so that Adds are
    // counted during a hold as well, and the comparison is >= because the count may pass 101
    // meanwhile: held until 130, the next Add makes 131, asks for the rewrites and starts again
    // from 0.
    if (++addsSinceSave >= SaveEveryAdds && !periodicSavesHeld) {
        addsSinceSave = 0;
        if (cfg::dupe::save != 0) {
            subjectListFile.AskRewrite(*SubjectList);
        }
        if (cfg::dupe_file::save != 0) {
            fileListFile.AskRewrite(*FileList);
        }
    }
}

// Looks in the cheapest order and stops at the first hit: local advice, other machines' advice,
// then the list itself. An item found through advice is a duplicate without its list being
// touched, so such a Test renews no entry and shares no renewal.
void TRequestService::DoTest(HeldRequest& request) {
    DupeRequest& r = request.record;
    if (r.listKind == Subject || r.listKind == File) {
        const bool local = AdvisedLocally(request);
        const bool remote = !local && AdvisedRemotely(request);
        const DupeEntry* found = local || remote ? nullptr
                                 : r.listKind == Subject
                                     ? TestList(*SubjectList, request.subject, request)
                                     : TestList(*FileList, request.name, request);
        r.result = local || remote || found != nullptr;
        ++(r.listKind == Subject ? counters.subjectTests : counters.fileTests);
        statistics.Tested(static_cast<ListKind>(r.listKind), found, local, remote);
    }
    HoldReply(request);
}

DupeEntry* TRequestService::TestList(TDupeStringManager& list, InternedStr key,
                                     const HeldRequest& request) {
    const DupeRequest& r = request.record;
    DupeEntry* held = list.TestEntry(key, request.from, r.info.lines, r.renew != 0);
    if (held != nullptr && r.renew != 0 && sharing != nullptr) {
        sharing->SharedRenew(static_cast<ListKind>(r.listKind), key, request.from, r.info.lines);
    }
    return held;
}

const HeldAnswer* TRequestService::FindReply(uint32_t processId) const {
    auto found = std::find_if(replies.begin(), replies.end(),
                              [&](const HeldAnswer& held) { return held.processId == processId; });
    return found != replies.end() ? &*found : nullptr;
}

// The const overload does the search; without as_const this one would call itself without end.
// Casting const away is allowed because this object is not const here. The pointer is good only
// until replies next grows or loses an entry.
HeldAnswer* TRequestService::FindReply(uint32_t processId) {
    return const_cast<HeldAnswer*>(std::as_const(*this).FindReply(processId));
}

// Serials start at 1, since heard is raised before it is used, so 0 cannot be mistaken for an
// answer's serial.
uint64_t TRequestService::ReplyHeard(uint32_t processId) const {
    const HeldAnswer* held = FindReply(processId);
    return held != nullptr ? held->heard : 0;
}

void TRequestService::HoldReply(const HeldRequest& request) {
    const uint32_t pid = request.record.processId;
    // A process has one Test outstanding at a time: its newer answer replaces the older.
    const HeldAnswer answer{pid, request.record.result, false, false, ++heard};
    // Overwriting in place also clears collected and suspect, and it is the only way a suspect
    // mark goes while the entry stays. Only an uncollected answer counts as dropped.
    if (HeldAnswer* held = FindReply(pid)) {
        if (!held->collected) {
            DropReply(pid, "a newer Test came");
        }
        *held = answer;
        return;
    }
    // Reached only for a process without an entry, so one erase keeps the size within the cap. The
    // oldest must be searched for by serial, because replaced answers keep their place and the
    // vector is not in serving order.
    if (replies.size() >= MaxHeldReplies) {
        auto oldest = std::min_element(
            replies.begin(), replies.end(),
            [](const HeldAnswer& a, const HeldAnswer& b) { return a.heard < b.heard; });
        if (!oldest->collected) {
            DropReply(oldest->processId, "too many answers wait");
        }
        replies.erase(oldest);
    }
    replies.push_back(answer);
}

// Only counts and traces; the caller overwrites or erases the entry itself. The id is printed as a
// signed number, so 4294967295 appears as -1.
void TRequestService::DropReply(uint32_t processId, const char* why) {
    ++droppedReplies;
    if (host.TraceOn()) {
        host.Trace("Dropped an uncollected answer for PID = " +
                   std::to_string(static_cast<int32_t>(processId)) + " (" + why + "; " +
                   std::to_string(droppedReplies) + " dropped in all)");
    }
}

std::optional<LookupResult> TRequestService::TakeHeldReply(uint32_t processId) {
    HeldAnswer* held = FindReply(processId);
    if (held == nullptr) {
        return std::nullopt;
    }
    // The entry stays, so a repeated lookup gets the same result, and its later replacement is not
    // counted as a drop.
    held->collected = true;
    return held->result != 0 ? LookupResult::Duplicate : LookupResult::NotDuplicate;
}

void TRequestService::DropAnswerHeardBy(uint32_t processId, uint64_t heardBy) {
    HeldAnswer* held = FindReply(processId);
    if (held == nullptr) {
        return;
    }
    // With heardBy 7, an answer served as 9 stays and becomes suspect, while one served as 7 or 5
    // goes.
    if (held->heard > heardBy) {
        held->suspect = true;  // may be the answer of a Test written after the hello
        return;
    }
    if (!held->collected) {
        DropReply(processId, "its process said hello again");
    }
    // FindReply gives a plain pointer, so its distance from the start of the data is turned back
    // into an iterator for erase.
    replies.erase(replies.begin() + (held - replies.data()));
}

void TRequestService::SuspectUncollected() {
    for (HeldAnswer& held : replies) {
        held.suspect = held.suspect || !held.collected;
    }
}

bool TRequestService::IsSuspect(uint32_t processId) const {
    const HeldAnswer* held = FindReply(processId);
    return held != nullptr && held->suspect;
}

bool TRequestService::HasFreshReply(uint32_t processId) const {
    const HeldAnswer* held = FindReply(processId);
    return held != nullptr && !held->collected;
}

// Any kind other than File selects the subject advice, so a caller to whom an unknown kind matters
// checks it first, as DoTest does.
std::vector<HeldAdvice>& TRequestService::AdviceFor(int32_t listKind) {
    return listKind == File ? fileAdvice : subjectAdvice;
}

const std::vector<HeldAdvice>& TRequestService::AdviceFor(int32_t listKind) const {
    return listKind == File ? fileAdvice : subjectAdvice;
}

void TRequestService::DoAdvise(const HeldRequest& request) {
    const DupeRequest& r = request.record;
    if (sharing != nullptr && (r.listKind == Subject || r.listKind == File)) {
        sharing->SharedAdvise(static_cast<ListKind>(r.listKind), r.processId, request.name,
                              request.subject, request.from, r.info.adviseKey);
    }
    std::vector<HeldAdvice>& advice = AdviceFor(request.record.listKind);
    // A process has at most one entry per list. Replacing it gives it a new serial, which makes it
    // the last to go at the cap, and its former texts are no longer marked for the table.
    for (HeldAdvice& held : advice) {
        if (held.request.record.processId == request.record.processId) {
            held = HeldAdvice{request, ++heard};
            return;
        }
    }
    if (advice.size() >= MaxAdvicePerList) {
        DropOldest(advice);
    }
    advice.push_back(HeldAdvice{request, ++heard});
}

// A process's own advice is passed over, so that advising an item and then testing it does not
// make it a duplicate of itself. Comparing handles is enough for the texts because both sides were
// interned in the same table; the advise key must match as well.
bool TRequestService::AdvisedLocally(const HeldRequest& request) const {
    const std::vector<HeldAdvice>& advice = AdviceFor(request.record.listKind);
    return std::any_of(advice.begin(), advice.end(), [&](const HeldAdvice& entry) {
        const HeldRequest& held = entry.request;
        return held.record.processId != request.record.processId && held.name == request.name &&
               held.subject == request.subject && held.from == request.from &&
               held.record.info.adviseKey == request.record.info.adviseKey;
    });
}

bool TRequestService::AdvisedRemotely(const HeldRequest& request) const {
    return sharing != nullptr &&
           sharing->AdvisedRemotely(static_cast<ListKind>(request.record.listKind), request.name,
                                    request.subject, request.from, request.record.info.adviseKey);
}

// Each list has its own mark, so the process checks run only for a list that is due. If 64 answers
// shrink to 40, the next sweep waits for 80; if they shrink to 20, for 64 again. Answers removed
// here do not go through DropReply and are not in the dropped count.
void TRequestService::SweepGoneProcesses() {
    auto gone = [this](uint32_t pid) { return !host.ProcessExists(pid); };
    repliesSweep.DropGoneIfDue(
        replies, [](const HeldAnswer& a) { return a.processId; }, gone);
    auto advicePid = [](const HeldAdvice& a) { return a.request.record.processId; };
    subjectAdviceSweep.DropGoneIfDue(subjectAdvice, advicePid, gone);
    fileAdviceSweep.DropGoneIfDue(fileAdvice, advicePid, gone);
}

// The panel may lag by up to nine requests while the trace is off; with it on, each request
// refreshes the panel.
void TRequestService::UpdateStats() {
    if (++statTicks >= 10 || host.TraceOn()) {
        statTicks = 0;
        host.ShowCounters(counters);
    }
}

void TRequestService::LoadLists() {
    const std::size_t textsBefore = strings.NodeCount();
    if (cfg::dupe::save != 0) {
        subjectListFile.LoadOnce(*SubjectList);
    } else {
        subjectListFile.StopKeeping();
    }
    if (cfg::dupe_file::save != 0) {
        fileListFile.LoadOnce(*FileList);
    } else {
        fileListFile.StopKeeping();
    }
    // What was loaded is held by its list: sweeping it at the first request would free
    // nothing and cost a walk over the whole table.
    if (strings.NodeCount() > textsBefore) {
        strings.CountAsKept(strings.NodeCount() - textsBefore);
    }
}

void TRequestService::EndPass() {
    subjectListFile.EndPass();
    fileListFile.EndPass();
}

void TRequestService::WriteJournals() {
    subjectListFile.WriteJournal();
    fileListFile.WriteJournal();
}

// A failure of the subject list does not keep the file list from being saved; the errors come back
// in that order, two at most.
std::vector<FileError> TRequestService::SaveLists() {
    std::vector<FileError> failed;
    if (cfg::dupe::save != 0) {
        if (auto error = subjectListFile.Save(*SubjectList)) {
            failed.push_back(std::move(*error));
        }
    }
    if (cfg::dupe_file::save != 0) {
        if (auto error = fileListFile.Save(*FileList)) {
            failed.push_back(std::move(*error));
        }
    }
    return failed;
}
