/*
 * Routes each duplicate check either to the connected coordinator or to the process's own lists.
 * The remote path sends texts with a WireItem made from the info, while the local path passes
 * interned handles, which is why file names are interned just before local use. Tests and adds
 * have both paths; advice has the remote one alone.
 */
#include "dupes/check_front.h"

#include <string>

#include "dupes/dupe_list.h"
#include "dupes/subject_file_name.h"
#include "protocol/coordinator_client.h"

namespace {

// The client to use for this call, or none when the check runs locally.
CoordinatorClient* RemoteClient() {
    return DefaultClient != nullptr && DefaultClient->IsConnected() ? DefaultClient : nullptr;
}

// A null subject becomes an empty view, since building a string_view from a null pointer is
// undefined.
std::string_view SubjectText(const ItemInfo& info) {
    return info.subject != nullptr ? std::string_view(info.subject) : std::string_view();
}

// The lists compare texts by handle, so a name must be interned before it can match. The
// std::string copy supplies the closing zero that a string_view need not have.
InternedStr InternFileName(std::string_view fileName) {
    return FileList->strings().Intern(std::string(fileName).c_str())->text;
}

}  // namespace

bool TestSubject(const ItemInfo& info, bool renew) {
    if (CoordinatorClient* client = RemoteClient()) {
        // The client's answer is returned as it is; unlike an add, a test is not repeated on the
        // local list when the connection drops during the call.
        return client->Test(ListKind::Subject, SubjectText(info), WireItem(info), renew);
    }
    return SubjectList->Test(info.subject, info.from, info.lines, renew);
}

void AddSubject(const ItemInfo& info) {
    if (CoordinatorClient* client = RemoteClient()) {
        client->Add(ListKind::Subject, SubjectText(info), WireItem(info));
        if (client->IsConnected()) {
            return;
        }
        // Lost on the way (the client disconnected): kept here, as with no coordinator.
    }
    // The subject goes in as the handle it already is, without interning.
    SubjectList->Add(info.subject, info.from, info.lines);
}

void AdviseSubject(const ItemInfo& info) {
    if (CoordinatorClient* client = RemoteClient()) {
        client->Advise(ListKind::Subject, SubjectText(info), WireItem(info));
    }
}

bool TestFile(std::string_view fileName, const ItemInfo& info, bool renew) {
    if (CoordinatorClient* client = RemoteClient()) {
        return client->Test(ListKind::File, fileName, WireItem(info), renew);
    }
    return FileList->Test(InternFileName(fileName), info.from, info.lines, renew);
}

void AddFile(std::string_view fileName, const ItemInfo& info) {
    if (CoordinatorClient* client = RemoteClient()) {
        client->Add(ListKind::File, fileName, WireItem(info));
        if (client->IsConnected()) {
            return;
        }
        // Lost on the way (the client disconnected): kept here, as with no coordinator.
    }
    FileList->Add(InternFileName(fileName), info.from, info.lines);
}

void AdviseFile(std::string_view fileName, const ItemInfo& info) {
    if (CoordinatorClient* client = RemoteClient()) {
        client->Advise(ListKind::File, fileName, WireItem(info));
    }
}

bool TestFileInSubject(const ItemInfo& info, bool renew) {
    const std::string name = FileNameFromSubject(SubjectText(info));
    // An empty name means the subject names no file, so neither the coordinator nor the local list
    // is asked.
    if (name.empty()) {
        return false;
    }
    DebugTrace(name.c_str());
    return TestFile(name, info, renew);
}
