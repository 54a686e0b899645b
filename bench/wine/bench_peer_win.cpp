#include "bench/wine/bench_peer_win.h"

#include <cstdio>
#include <sstream>

#include "bench/wine/bench_clock_win.h"
#include "protocol/coordinator_client.h"
#include "util/win32.h"

namespace {

void PassGate(const Gate& gate) {
    HANDLE ready = OpenSemaphoreA(SEMAPHORE_MODIFY_STATE, FALSE, gate.readyName);
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, gate.goName);
    ReleaseSemaphore(ready, 1, nullptr);
    WaitForSingleObject(go, 60000);
    CloseHandle(ready);
    CloseHandle(go);
}

std::string ItemName(int peer, int k) {
    return "bench peer " + std::to_string(peer) + " item " + std::to_string(k) + ".rar";
}

PeerReport FloorPeer(int peer, int tests) {
    PeerReport report;
    auto transport = MakeSystemTransport();
    if (!transport->FindCoordinator() || !transport->OpenSlot(CoordSlot::Dupe)) {
        report.wrong = tests;
        return report;
    }
    const uint32_t pid = transport->ProcessId();
    auto roundTrip = [&](int k) {
        DupeRequest r{};
        SetFieldText(r.nameText, ItemName(peer, k));
        SetFieldText(r.subjectText, ItemName(peer, k));
        SetFieldText(r.fromText, "n/a");
        r.info.adviseKey = static_cast<uint32_t>(k);
        r.info.lines = -1;
        r.processId = pid;
        r.listKind = static_cast<int32_t>(ListKind::Subject);
        r.op = static_cast<int32_t>(DupeOp::Test);
        transport->Write(CoordSlot::Dupe, &r, sizeof r, LookupWaitMs);
        const bool duplicate = transport->SendLookup(pid, LookupWaitMs) == 1;
        return duplicate == (k % 2 == 1);
    };
    PassGate(StartGate);
    PassGate(TestGate);
    for (int k = 0; k < WarmUp; ++k) {
        report.wrong += roundTrip(k) ? 0 : 1;
    }
    report.start = Now();
    for (int k = 0; k < tests; ++k) {
        const int64_t t0 = Now();
        report.wrong += roundTrip(k) ? 0 : 1;
        report.latencies.push_back(Microseconds(Now() - t0));
    }
    report.end = Now();
    return report;
}

PeerReport ClientPeer(int peer, int tests) {
    PeerReport report;
    CoordinatorClient client(MakeSystemTransport(), "bench " + std::to_string(peer));
    if (!client.IsConnected()) {
        report.wrong = tests;
        return report;
    }
    std::vector<std::string> names;
    for (int k = 0; k < tests; ++k) {
        names.push_back(ItemName(peer, k));
    }
    RequestItem item;
    item.from = "n/a";
    auto test = [&](const std::string& name) {
        item.subject = name;
        return client.Test(ListKind::Subject, name, item, false);
    };
    PassGate(StartGate);
    // Adds of the even items, then a Test: its answer comes once every Add before it was
    // served, since one writer's records are read in the order written.
    const int64_t addStart = Now();
    for (int k = 0; k < tests; k += 2) {
        item.subject = names[k];
        client.Add(ListKind::Subject, names[k], item);
        ++report.adds;
    }
    report.wrong += test(names[0]) ? 0 : 1;
    report.addMicros = Microseconds(Now() - addStart);
    PassGate(TestGate);

    const std::string warm = "bench warm-up " + std::to_string(peer);
    for (int k = 0; k < WarmUp; ++k) {
        report.wrong += test(warm) ? 1 : 0;
    }
    report.start = Now();
    for (int k = 0; k < tests; ++k) {
        const int64_t t0 = Now();
        const bool duplicate = test(names[k]);
        report.latencies.push_back(Microseconds(Now() - t0));
        report.wrong += duplicate == (k % 2 == 0) ? 0 : 1;
    }
    report.end = Now();
    report.wrong += client.IsConnected() ? 0 : 1;
    return report;
}

}  // namespace

int RunPeer(const std::string& mode, int peer, int tests) {
    const PeerReport r = mode == "floor" ? FloorPeer(peer, tests) : ClientPeer(peer, tests);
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
            std::string rest;
            std::getline(in, rest);
        }
    }
    return r;
}
