#include "protocol/coordinator_client.h"

#include <utility>

CoordinatorClient* DefaultClient = nullptr;

namespace {

constexpr CoordSlot ConnectOrder[] = {CoordSlot::Dupe, CoordSlot::Info, CoordSlot::Logs};

}  // namespace

CoordinatorClient::CoordinatorClient(std::unique_ptr<CoordinatorTransport> transportIn,
                                     std::optional<std::string_view> serverName)
    : transport(std::move(transportIn)) {
    hello.processId = transport->ProcessId();
    SetFieldText(hello.serverName, serverName.value_or(ServerNotSpecified));
    Connect();
    if (DefaultClient == nullptr) {
        DefaultClient = this;
    }
}

CoordinatorClient::~CoordinatorClient() {
    if (connected) {
        Disconnect();
    }
    if (DefaultClient == this) {
        DefaultClient = nullptr;
    }
}

bool CoordinatorClient::Connect() {
    if (connected) {
        return true;
    }
    if (!transport->FindCoordinator()) {
        return false;
    }
    for (CoordSlot slot : ConnectOrder) {
        if (!transport->IsSlotOpen(slot) && !transport->OpenSlot(slot)) {
            return false;
        }
    }
    connected = true;
    SendHello();
    return true;
}

void CoordinatorClient::Refresh() {
    if (connected) {
        SendHello();
    } else {
        Connect();
    }
}

void CoordinatorClient::Disconnect() {
    connected = false;
    SendHello();
    transport->CloseAll();
}

void CoordinatorClient::SendHello() {
    hello.connected = connected ? 1 : 0;
    transport->Write(CoordSlot::Info, &hello, sizeof hello);
}

void CoordinatorClient::SetServerName(std::string_view name) {
    if (name.size() > TextFieldSize - 1) {
        name = name.substr(0, TextFieldSize - 1);
    }
    if (name == FieldText(hello.serverName)) {
        return;
    }
    SetFieldText(hello.serverName, name);
    Refresh();
}

void CoordinatorClient::SetWindow(uint32_t window) {
    if (window == hello.window) {
        return;
    }
    hello.window = window;
    Refresh();
}

void CoordinatorClient::SendLogLine(std::string_view text) {
    LogLineRecord record;
    SetFieldText(record.text, text);
    transport->Write(CoordSlot::Logs, &record, sizeof record);
}

void CoordinatorClient::SendRequest(ListKind kind, std::string_view name, const RequestItem* item,
                                    bool renew, DupeOp op) {
    DupeRequest request{};
    SetFieldText(request.nameText, name);
    if (item != nullptr) {
        SetFieldText(request.fromText, item->from);
        SetFieldText(request.subjectText, item->subject);
        request.info = item->info;
        request.info.subject = 0;  // handles mean nothing outside the sender
        request.info.from = 0;
    }
    request.processId = hello.processId;
    request.renew = renew ? 1 : 0;
    request.listKind = static_cast<int32_t>(kind);
    request.op = static_cast<int32_t>(op);
    transport->Write(CoordSlot::Dupe, &request, sizeof request);
}

void CoordinatorClient::Add(ListKind kind, std::string_view name, const RequestItem& item) {
    SendRequest(kind, name, &item, true, DupeOp::Add);
}

void CoordinatorClient::Advise(ListKind kind, std::string_view name, const RequestItem& item) {
    SendRequest(kind, name, &item, true, DupeOp::Advise);
}

bool CoordinatorClient::Test(ListKind kind, std::string_view name, const RequestItem& item,
                             bool renew) {
    SendRequest(kind, name, &item, renew, DupeOp::Test);
    const int64_t answer = transport->SendLookup(hello.processId);
    if (answer == static_cast<int64_t>(LookupResult::NoAnswer)) {
        Disconnect();
        return false;
    }
    return answer == static_cast<int64_t>(LookupResult::Duplicate);
}
