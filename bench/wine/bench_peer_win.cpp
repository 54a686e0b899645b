/*
 * Runs one benchmark peer and carries its figures between processes as text. Run takes a peer type
 * as a template parameter and drives it through fixed stages: connect, first gate, Adds closed by
 * one Test, second gate, warm-up, then the timed Tests. RunPeer picks the type and prints the
 * report as "key value" lines. ParseReport reads those keys back, so the two must change together,
 * as must PrintFloodReport and FloodRate.
 */
#include "bench/wine/bench_peer_win.h"

#include <cstdio>
#include <sstream>

#include "bench/wine/bench_clock_win.h"
#include "protocol/coordinator_client.h"
#include "util/win32.h"

namespace {

// Opens both objects by name without creating them, so they must exist before a peer gets here.
// The wait ends after 60 s at the latest, and the peer then goes on.
void PassGate(const Gate& gate) {
    HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, gate.readyName);
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, gate.goName);
    ReleaseSemaphore(ready, 1, nullptr);
    WaitForSingleObject(go, 60000);
    CloseHandle(ready);
    CloseHandle(go);
}

// The peer number keeps names distinct, so one peer's Adds cannot turn another's expected miss
// into a hit.
std::string ItemName(int peer, int k) {
    return "bench peer " + std::to_string(peer) + " item " + std::to_string(k) + ".rar";
}

// The items a peer adds before it Tests: the even ones among the first AddedItems, so that
// sixteen peers' Adds stay within the subject list's default size.
constexpr int AddedItems = 200;
// Used twice: to choose what Run adds and as the answer each timed Test must give. Items 0, 2 to
// 198 pass, at most 100 a peer, or 1600 for sixteen.
bool IsAdded(int k) {
    return k % 2 == 0 && k < AddedItems;
}

// The minimal peer: what the protocol needs and nothing more. A plain write of the record
// into the request slot, then the lookup message, sent as the client sends it.
class MinimalPeer {
  public:
    bool Connect() {
        window = FindWindowA(nullptr, CoordinatorTitle);
        // Sharing for writing lets several peers hold the slot open at once.
        slot = CreateFileA(DupeSlotName, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return window != nullptr && slot != INVALID_HANDLE_VALUE;
    }
    void Add(const std::string& name) { Write(DupeOp::Add, name); }
    bool Test(const std::string& name) {
        // The record goes first because the message carries only the process id, not the name to
        // look up.
        Write(DupeOp::Test, name);
        DWORD_PTR answer = 0;
        SendMessageTimeoutA(window, lookupMsg, 0, static_cast<LPARAM>(pid), SMTO_BLOCK,
                            LookupWaitMs, &answer);
        return answer == 1;
    }

  private:
    void Write(DupeOp op, const std::string& name) {
        DupeRequest r{};
        SetFieldText(r.nameText, name);
        SetFieldText(r.subjectText, name);
        SetFieldText(r.fromText, "n/a");
        r.info.lines = -1;
        r.processId = pid;
        r.renew = op == DupeOp::Add ? 1 : 0;
        r.listKind = static_cast<int32_t>(ListKind::Subject);
        r.op = static_cast<int32_t>(op);
        DWORD written = 0;
        WriteFile(slot, &r, sizeof r, &written, nullptr);
    }

    HWND window = nullptr;
    HANDLE slot = INVALID_HANDLE_VALUE;
    // Registering the same name gives the same message number in every process of the session.
    UINT lookupMsg = RegisterWindowMessageA(LookupMessageName);
    uint32_t pid = GetCurrentProcessId();
};

// The project's client, with the same requests.
class ClientPeer {
  public:
    // renew: the Tests renew what they find (each hit is then a change to the list).
    ClientPeer(int peer, bool renew)
        : client(MakeSystemTransport(), "bench " + std::to_string(peer)), renew(renew) {
        item.from = "n/a";
    }
    bool Connect() { return client.IsConnected(); }
    void Add(const std::string& name) {
        item.subject = name;
        client.Add(ListKind::Subject, name, item);
    }
    bool Test(const std::string& name) {
        item.subject = name;
        return client.Test(ListKind::Subject, name, item, renew);
    }
    bool Connected() const { return client.IsConnected(); }

  private:
    CoordinatorClient client;
    bool renew;
    RequestItem item;
};

template <typename Peer>
PeerReport Run(Peer& peer, int index, int tests) {
    PeerReport report;
    if (!peer.Connect()) {
        // Without a connection every Test counts as wrong, and the peer signals neither gate.
        report.wrong = tests;
        return report;
    }
    // Names are built ahead so that no timing includes it.
    std::vector<std::string> names;
    for (int k = 0; k < tests; ++k) {
        names.push_back(ItemName(index, k));
    }
    PassGate(StartGate);
    // The Adds, then a Test: its answer comes once every Add before it was served, since
    // one writer's records are read in the order written.
    const int64_t addStart = Now();
    for (int k = 0; k < tests; ++k) {
        if (IsAdded(k)) {
            peer.Add(names[k]);
            ++report.adds;
        }
    }
    // Item 0 is always among the added ones, so the answer must be true; tests must be at least 1.
    report.wrong += peer.Test(names[0]) ? 0 : 1;
    report.addMicros = Microseconds(Now() - addStart);
    PassGate(TestGate);

    const std::string warm = "bench warm-up " + std::to_string(index);
    // The warm-up name is never added, so a hit is an error.
    for (int k = 0; k < WarmUp; ++k) {
        report.wrong += peer.Test(warm) ? 1 : 0;
    }
    report.start = Now();
    for (int k = 0; k < tests; ++k) {
        const int64_t t0 = Now();
        const bool duplicate = peer.Test(names[k]);
        report.latencies.push_back(Microseconds(Now() - t0));
        // Misses and false hits both count: item 4 must be found, items 5 and 200 must not.
        report.wrong += duplicate == IsAdded(k) ? 0 : 1;
    }
    report.end = Now();
    return report;
}

}  // namespace

int RunPeer(const std::string& mode, int peer, int tests) {
    PeerReport r;
    if (mode == "minimal") {
        MinimalPeer minimal;
        r = Run(minimal, peer, tests);
    } else {
        ClientPeer client(peer, mode == "renewing");
        r = Run(client, peer, tests);
        // A connection lost on the way adds one wrong answer, even if the answers happened to
        // match.
        r.wrong += client.Connected() ? 0 : 1;
    }
    std::printf("wrong %d\nstart %lld\nend %lld\nadds %d\naddus %.1f\n", r.wrong,
                static_cast<long long>(r.start), static_cast<long long>(r.end), r.adds,
                r.addMicros);
    for (double us : r.latencies) {
        std::printf("lat %.2f\n", us);
    }
    return 0;
}
PeerReport ParseReport(const std::string& text) {
    PeerReport r;
    std::istringstream in(text);
    std::string key;
    while (in >> key) {
        if (key == "wrong") {
            in >> r.wrong;
        } else if (key == "start") {
            in >> r.start;
        } else if (key == "end") {
            in >> r.end;
        } else if (key == "adds") {
            in >> r.adds;
        } else if (key == "addus") {
            in >> r.addMicros;
        } else if (key == "lat") {
            double us = 0;
            in >> us;
            r.latencies.push_back(us);
        } else {
            // An unknown key loses the rest of its line, so the next read starts at a key again.
            std::string rest;
            std::getline(in, rest);
        }
    }
    return r;
}

void PrintFloodReport(long written, double seconds) {
    std::printf("written %ld\nseconds %.3f\n", written, seconds);
}

double FloodRate(const std::string& report) {
    long written = 0;
    double seconds = 0;
    // The space before "seconds" in the format also matches the line break. "written 5000",
    // "seconds 2.000" gives 2500; text that does not match leaves seconds at 0 and gives 0.
    std::sscanf(report.c_str(), "written %ld seconds %lf", &written, &seconds);
    return seconds > 0 ? written / seconds : 0;
}
