/*
 * Keeps one peer's link to the coordinator: Connect finds the window, opens the slots and ends
 * with a hello, and records of each kind go out through Send. When a write fails while connected,
 * Send itself disconnects, so its callers need no recovery of their own. The connected flag steers
 * this: it goes into the hello and decides whether a failure counts, so it is changed before the
 * hello or goodbye is written.
 */
#include "protocol/coordinator_client.h"

#include <chrono>
#include <utility>

CoordinatorClient* DefaultClient = nullptr;

namespace {

// Connect stops at the first slot that will not open, so this order decides which failure is
// reported.
constexpr CoordSlot ConnectOrder[] = {CoordSlot::Dupe, CoordSlot::Info, CoordSlot::Logs};

// Milliseconds left of a wait of LookupWaitMs that began at start.
uint32_t LeftOf(std::chrono::steady_clock::time_point start) {
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    // The comparison comes first because the subtraction is unsigned: 1200 ms spent leaves 3800,
    // but 5200 would wrap round to a huge wait.
    return spent >= LookupWaitMs ? 0 : LookupWaitMs - static_cast<uint32_t>(spent);
}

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
        notConnectedReason = "no coordinator found";
        return false;
    }
    for (CoordSlot slot : ConnectOrder) {
        // A slot still open from an attempt that failed part way is not opened again.
        if (!transport->IsSlotOpen(slot) && !transport->OpenSlot(slot)) {
            const std::string why = transport->OpenFailure();
            notConnectedReason =
                "the coordinator's window is there, but " +
                (why.empty() ? std::string("its mailslots cannot be opened") : why);
            return false;
        }
    }
    // Set before the hello, so that the record carries 1 and a failed write disconnects.
    connected = true;
    SendHello();
    return connected;  // a hello that could not be written disconnected again
}

void CoordinatorClient::Refresh() {
    if (connected) {
        SendHello();
    } else {
        Connect();
    }
}

void CoordinatorClient::Disconnect() {
    DisconnectWithin(LookupWaitMs);
}

void CoordinatorClient::DisconnectWithin(uint32_t waitMs) {
    // Cleared first, so that the record goes out as a goodbye and its failure does not make Send
    // disconnect again; the slots close last because the goodbye needs the Info slot.
    connected = false;
    SendHelloWithin(waitMs);
    transport->CloseAll();
}

void CoordinatorClient::SendHello() {
    SendHelloWithin(LookupWaitMs);
}

void CoordinatorClient::SendHelloWithin(uint32_t waitMs) {
    hello.connected = connected ? 1 : 0;
    Send(CoordSlot::Info, &hello, sizeof hello, waitMs, losses.hellos);
}

bool CoordinatorClient::Send(CoordSlot slot, const void* record, std::size_t size, uint32_t waitMs,
                             uint64_t& lost) {
    const bool wasConnected = connected;
    // Tried whatever the connected state, since a goodbye is written after the flag is cleared.
    if (transport->Write(slot, record, size, waitMs) == WriteOutcome::Written) {
        return true;
    }
    if (wasConnected) {
        ++lost;
        // A coordinator that cannot take a record now would keep the next one waiting too.
        // The goodbye goes only when its slot has room at once.
        DisconnectWithin(0);
    }
    return false;
}

void CoordinatorClient::SetServerName(std::string_view name) {
    // Cut before comparing: a 300-character name would otherwise never equal the 255 stored, and
    // each call would send a new hello.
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
    // Needs no initializer, as SetFieldText fills all 256 bytes, with zeros after the text.
    LogLineRecord record;
    SetFieldText(record.text, text);
    Send(CoordSlot::Logs, &record, sizeof record, LookupWaitMs, losses.logLines);
}

void CoordinatorClient::SendRequest(ListKind kind, std::string_view name, const RequestItem* item,
                                    bool renew, DupeOp op) {
    SendRequestWithin(kind, name, item, renew, op, LookupWaitMs);
}

bool CoordinatorClient::SendRequestWithin(ListKind kind, std::string_view name,
                                          const RequestItem* item, bool renew, DupeOp op,
                                          uint32_t waitMs) {
    // Zeroed so that the coordinator's work fields, and the item's fields when there is no item,
    // go out as 0.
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
    return Send(CoordSlot::Dupe, &request, sizeof request, waitMs, losses.requests);
}

void CoordinatorClient::Add(ListKind kind, std::string_view name, const RequestItem& item) {
    SendRequest(kind, name, &item, true, DupeOp::Add);
}

void CoordinatorClient::Advise(ListKind kind, std::string_view name, const RequestItem& item) {
    SendRequest(kind, name, &item, true, DupeOp::Advise);
}

bool CoordinatorClient::Test(ListKind kind, std::string_view name, const RequestItem& item,
                             bool renew) {
    // Taken before the write, so that a write of 1200 ms leaves the lookup 3800.
    const auto start = std::chrono::steady_clock::now();
    if (!SendRequestWithin(kind, name, &item, renew, DupeOp::Test, LookupWaitMs)) {
        return false;  // lost, and disconnected: nothing to ask for
    }
    const int64_t answer = transport->SendLookup(hello.processId, LeftOf(start));
    if (answer == static_cast<int64_t>(LookupResult::NoAnswer)) {
        ++losses.answers;
        // The goodbye gets only what the lookup left, down to 0, which keeps the whole Test within
        // LookupWaitMs.
        DisconnectWithin(LeftOf(start));
        return false;
    }
    return answer == static_cast<int64_t>(LookupResult::Duplicate);
}
