#include "coord/request_service.h"

#include <algorithm>

#include "dupes/dupe_list.h"
#include "dupes/dupe_settings.h"
#include "dupes/list_file.h"

namespace {

constexpr int32_t Subject = static_cast<int32_t>(ListKind::Subject);
constexpr int32_t File = static_cast<int32_t>(ListKind::File);
constexpr int32_t Add = static_cast<int32_t>(DupeOp::Add);
constexpr int32_t Test = static_cast<int32_t>(DupeOp::Test);
constexpr int32_t Advise = static_cast<int32_t>(DupeOp::Advise);

InternedStr InternField(TStringManager& strings, std::string_view text) {
    return strings.Intern(std::string(text).c_str())->text;
}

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
      subjectListPath(std::move(subjectListPath)),
      fileListPath(std::move(fileListPath)) {}

void TRequestService::ServeRequest(const DupeRequest& record) {
    HeldRequest request{record, nullptr, nullptr, nullptr};
    request.from = InternField(strings, FieldText(record.fromText));
    request.subject = InternField(strings, FieldText(record.subjectText));
    request.name = InternField(strings, FieldText(record.nameText));
    request.record.info.from = 0;
    request.record.info.subject = 0;
    request.record.nameHandle = 0;
    request.record.link = 0;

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
        default:
            break;
    }
    UpdateStats();
    if (host.TraceOn()) {
        host.Trace(RequestLine(request));
    }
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
    if (++addsSinceSave >= SaveEveryAdds) {
        addsSinceSave = 0;
        SaveLists();
    }
}

void TRequestService::DoTest(HeldRequest& request) {
    DupeRequest& r = request.record;
    if (r.listKind == Subject) {
        r.result = AdvisedElsewhere(request) ||
                   SubjectList->Test(request.subject, request.from, r.info.lines, r.renew != 0);
        ++counters.subjectTests;
    } else if (r.listKind == File) {
        r.result = AdvisedElsewhere(request) ||
                   FileList->Test(request.name, request.from, r.info.lines, r.renew != 0);
        ++counters.fileTests;
    }
    QueueReply(request);
}

void TRequestService::QueueReply(const HeldRequest& request) {
    // A process whose last lookup gave up still has that Test's record on its way: its
    // answer belongs to nobody, and must not answer the process's next Test.
    if (abandonedLookups.erase(request.record.processId) != 0) {
        DropReply(request.record.processId, "its lookup had given up");
        return;
    }
    // A process has one Test outstanding at a time: an older answer it never collected
    // is stale once its next Test arrives.
    auto stale = std::find_if(replies.begin(), replies.end(), [&](const HeldRequest& held) {
        return held.record.processId == request.record.processId;
    });
    if (stale != replies.end()) {
        replies.erase(stale);
        DropReply(request.record.processId, "a newer Test came");
    }
    replies.push_front(request);
    if (replies.size() > MaxHeldReplies) {
        const uint32_t oldest = replies.back().record.processId;
        replies.pop_back();
        DropReply(oldest, "too many answers wait");
    }
}

void TRequestService::DropReply(uint32_t processId, const char* why) {
    ++droppedReplies;
    if (host.TraceOn()) {
        host.Trace("Dropped an uncollected answer for PID = " +
                   std::to_string(static_cast<int32_t>(processId)) + " (" + why + "; " +
                   std::to_string(droppedReplies) + " dropped in all)");
    }
}

std::vector<HeldRequest>& TRequestService::AdviceFor(int32_t listKind) {
    return listKind == File ? fileAdvice : subjectAdvice;
}

const std::vector<HeldRequest>& TRequestService::AdviceFor(int32_t listKind) const {
    return listKind == File ? fileAdvice : subjectAdvice;
}

void TRequestService::DoAdvise(const HeldRequest& request) {
    std::vector<HeldRequest>& advice = AdviceFor(request.record.listKind);
    for (HeldRequest& held : advice) {
        if (held.record.processId == request.record.processId) {
            held = request;
            return;
        }
    }
    advice.push_back(request);
}

bool TRequestService::AdvisedElsewhere(const HeldRequest& request) const {
    const std::vector<HeldRequest>& advice = AdviceFor(request.record.listKind);
    return std::any_of(advice.begin(), advice.end(), [&](const HeldRequest& held) {
        return held.record.processId != request.record.processId && held.name == request.name &&
               held.subject == request.subject && held.from == request.from &&
               held.record.info.adviseKey == request.record.info.adviseKey;
    });
}

void TRequestService::UpdateStats() {
    if (++statTicks >= 10 || host.TraceOn()) {
        statTicks = 0;
        host.ShowCounters(counters);
    }
}

std::optional<LookupResult> TRequestService::TakeReply(uint32_t processId) {
    auto found = std::find_if(replies.begin(), replies.end(), [&](const HeldRequest& held) {
        return held.record.processId == processId;
    });
    if (found == replies.end()) {
        return std::nullopt;
    }
    const int32_t result = found->record.result;
    replies.erase(found);
    return result != 0 ? LookupResult::Duplicate : LookupResult::NotDuplicate;
}

void TRequestService::LookupAbandoned(uint32_t processId) {
    if (abandonedLookups.size() >= MaxHeldReplies) {
        abandonedLookups.erase(abandonedLookups.begin());  // keep the set bounded
    }
    abandonedLookups.insert(processId);
}

void TRequestService::ProcessReconnected(uint32_t processId) {
    abandonedLookups.erase(processId);
}

void TRequestService::LoadLists() {
    if (cfg::dupe::save != 0 && !subjectListLoaded) {
        subjectListLoaded = true;
        LoadList(*SubjectList, subjectListPath);
    }
    if (cfg::dupe_file::save != 0 && !fileListLoaded) {
        fileListLoaded = true;
        LoadList(*FileList, fileListPath);
    }
}

void TRequestService::SaveLists() {
    if (cfg::dupe::save != 0) {
        host.Trace("Saving Dupe Subject List");
        if (!SaveList(*SubjectList, subjectListPath)) {
            host.Trace("Could not save the subject list to " + subjectListPath +
                       "; the file keeps what it held");
        }
    }
    if (cfg::dupe_file::save != 0) {
        host.Trace("Saving Dupe File List");
        if (!SaveList(*FileList, fileListPath)) {
            host.Trace("Could not save the file list to " + fileListPath +
                       "; the file keeps what it held");
        }
    }
}
