#include "coord/request_service.h"

#include <algorithm>
#include <thread>

#include "dupes/dupe_list.h"
#include "dupes/dupe_settings.h"
#include "dupes/list_file.h"

namespace {

constexpr int32_t Subject = static_cast<int32_t>(ListKind::Subject);
constexpr int32_t File = static_cast<int32_t>(ListKind::File);
constexpr int32_t Add = static_cast<int32_t>(DupeOp::Add);
constexpr int32_t Test = static_cast<int32_t>(DupeOp::Test);
constexpr int32_t Advise = static_cast<int32_t>(DupeOp::Advise);

// Pause between two passes of a lookup that found nothing yet.
constexpr std::chrono::milliseconds PassPause{1};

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

TRequestService::TRequestService(RequestHost& host, TStringManager& strings,
                                 std::string subjectListPath, std::string fileListPath,
                                 std::chrono::milliseconds lookupWait)
    : host(host),
      strings(strings),
      subjectListPath(std::move(subjectListPath)),
      fileListPath(std::move(fileListPath)),
      lookupWait(lookupWait) {}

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
        ++droppedReplies;
        return;
    }
    // A process has one Test outstanding at a time: an older answer it never collected
    // is stale once its next Test arrives.
    auto stale = std::find_if(replies.begin(), replies.end(), [&](const HeldRequest& held) {
        return held.record.processId == request.record.processId;
    });
    if (stale != replies.end()) {
        replies.erase(stale);
        ++droppedReplies;
    }
    replies.push_front(request);
    if (replies.size() > MaxHeldReplies) {
        replies.pop_back();
        ++droppedReplies;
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

bool TRequestService::TakeReply(uint32_t processId, int32_t& resultOut) {
    auto found = std::find_if(replies.begin(), replies.end(), [&](const HeldRequest& held) {
        return held.record.processId == processId;
    });
    if (found == replies.end()) {
        return false;
    }
    resultOut = found->record.result;
    replies.erase(found);
    return true;
}

LookupResult TRequestService::EvDupeLookup(uint32_t processId) {
    if (!host.HasRequestSlot()) {
        return LookupResult::NoAnswer;
    }
    const auto deadline = std::chrono::steady_clock::now() + lookupWait;
    int32_t result = 0;
    bool first = true;
    while (!TakeReply(processId, result)) {
        // The asker wrote its record before it asked, so serving the waiting requests is
        // enough; hellos and log lines wait for the timer's pass, since every read of an
        // empty mailslot costs a round trip to the system. Serving all waiting requests,
        // not just up to the asker's, answers the other waiting peers at once.
        bool servedAny = false;
        while (host.ServeNextRequest()) {
            servedAny = true;
        }
        if (servedAny) {
            continue;
        }
        if (!first && std::chrono::steady_clock::now() >= deadline) {
            if (abandonedLookups.size() >= MaxHeldReplies) {
                abandonedLookups.erase(abandonedLookups.begin());  // keep the set bounded
            }
            abandonedLookups.insert(processId);
            return LookupResult::NoAnswer;
        }
        if (!first) {
            std::this_thread::sleep_for(PassPause);
        }
        first = false;
        host.ServiceMailslots();
    }
    return result != 0 ? LookupResult::Duplicate : LookupResult::NotDuplicate;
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
        SaveList(*SubjectList, subjectListPath);
    }
    if (cfg::dupe_file::save != 0) {
        host.Trace("Saving Dupe File List");
        SaveList(*FileList, fileListPath);
    }
}
