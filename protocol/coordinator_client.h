// CoordinatorClient: a peer's side of the coordinator protocol. It finds the coordinator,
// announces the peer (hello and goodbye), forwards log lines and sends Add, Advise and
// Test requests, each as one whole record. The first client of a process becomes its
// DefaultClient, through which the check front reaches the coordinator. How a Test and
// its answer travel, and the bounds on both sides: docs/protocol.md.
//
// Choices this client makes:
// - SetWindow sets the window of the hello; like a new server name, a new window is
//   announced at once when connected (and tried to connect when not).
// - Texts longer than 255 characters (server name, log line, the request's texts) are cut
//   after 255; a server name is compared after the cut.
// - Disconnect closes the three slots and forgets the window, so that the next Connect
//   opens the mailslots of whichever coordinator runs then (one started again after a
//   loss has new ones). A Connect that fails part way keeps the slots it opened.
// - A Test takes at most LookupWaitMs (5 s), its write and its lookup together, and any
//   other record's write waits at most as long: a coordinator that stopped answering or
//   reading (hung, or held in a debugger, with its slots full) is taken for lost, as one
//   whose window went, and the peer goes on with its own lists.
// - A record that cannot be written while connected is lost: it is counted (Losses), and
//   the client disconnects, so that the next record does not wait as well.
// - Destroying a client says goodbye when connected and closes its handles; the
//   DefaultClient that is destroyed leaves the process without one, and the next client
//   constructed becomes it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/coordinator_transport.h"
#include "protocol/records.h"
#include "protocol/request_item.h"

// What a client could not deliver since it was made.
struct ClientLosses {
    uint64_t requests = 0;  // Add, Advise and Test records that could not be written
    uint64_t hellos = 0;    // hellos and goodbyes
    uint64_t logLines = 0;
    uint64_t answers = 0;  // Tests whose record went out but whose answer did not come

    bool Any() const { return requests + hellos + logLines + answers != 0; }
};

class CoordinatorClient {
  public:
    // Announces serverName, or "ServerNotSpecified" without one, and tries to connect.
    // REQUIRES: transport is not null.
    explicit CoordinatorClient(std::unique_ptr<CoordinatorTransport> transport,
                               std::optional<std::string_view> serverName = std::nullopt);
    CoordinatorClient(const CoordinatorClient&) = delete;
    CoordinatorClient& operator=(const CoordinatorClient&) = delete;
    ~CoordinatorClient();

    // Returns true when connected: at once when already, else when the coordinator's
    // window exists and all three slots are open, after sending a hello.
    bool Connect();
    // A hello when connected; otherwise a new Connect.
    void Refresh();
    // Marks the client disconnected, sends the goodbye and closes the slots.
    void Disconnect();
    // Writes the hello record with the current connected state.
    void SendHello();
    // Does nothing when the name (cut at 255) is the current one; otherwise takes it and
    // Refreshes.
    void SetServerName(std::string_view name);
    // The window the coordinator brings to the front for this peer; same rule as above.
    void SetWindow(uint32_t window);
    // Writes the first 255 characters of the text as one log line.
    void SendLogLine(std::string_view text);
    // Writes one request. Without an item the poster, subject and block are zero bytes.
    void SendRequest(ListKind kind, std::string_view name, const RequestItem* item, bool renew,
                     DupeOp op);
    void Add(ListKind kind, std::string_view name, const RequestItem& item);
    void Advise(ListKind kind, std::string_view name, const RequestItem& item);
    // Sends a Test and waits for the answer, both within LookupWaitMs; returns whether the
    // item is a duplicate. No answer in that time means the coordinator is lost or hung:
    // the client disconnects and answers false, and later checks run locally.
    bool Test(ListKind kind, std::string_view name, const RequestItem& item, bool renew);

    bool IsConnected() const { return connected; }
    // Why the client is not connected, as far as it can tell: "no coordinator found", or
    // "the coordinator's window is there, but its mailslot ... refuses writers (...)".
    const std::string& NotConnectedReason() const { return notConnectedReason; }
    const ClientLosses& Losses() const { return losses; }

  private:
    // Writes one record, waiting at most waitMs; a record that cannot be written while
    // connected is counted in lost and disconnects. Returns whether it was written.
    bool Send(CoordSlot slot, const void* record, std::size_t size, uint32_t waitMs,
              uint64_t& lost);
    bool SendRequestWithin(ListKind kind, std::string_view name, const RequestItem* item,
                           bool renew, DupeOp op, uint32_t waitMs);
    // Disconnect whose goodbye waits at most waitMs.
    void DisconnectWithin(uint32_t waitMs);
    void SendHelloWithin(uint32_t waitMs);

    std::unique_ptr<CoordinatorTransport> transport;
    bool connected = false;
    std::string notConnectedReason = "no coordinator found";
    HelloRecord hello{};
    ClientLosses losses;
};

// The first client constructed in this process while there is none; none before.
extern CoordinatorClient* DefaultClient;
