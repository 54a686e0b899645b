// The soak: a coordinator serving four peer processes for a long run, each sending 25,000
// requests that mix Adds, Tests and Advises of 60 to 80 character subjects, with the
// subject list's saves on. Every answer is checked: a Test of a subject the peer itself
// added a few requests before (far within the list's size) is a duplicate; a Test of a
// subject nobody added, or only the peer itself advised, is not. No peer may hang, and the
// coordinator's resident memory is shown at the start, the middle and the end.
//
// usage: harvex_wine_soak [REQUESTS_PER_PEER [PEERS]]        (25000 and 4)
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "protocol/coordinator_client.h"
#include "protocol/coordinator_transport.h"
#include "tests/support/child_process_win.h"
#include "tests/support/coordinator_process_win.h"
#include "tests/support/resident_memory_win.h"
#include "tests/support/temp_dir.h"
#include "util/win32.h"

// After the wrapper: it needs the types of <windows.h>.

namespace {

constexpr const char* SettingsFile = "kvncoord.ini";
// A peer Tests only what it added within its last few requests: with four peers at a
// like pace a few dozen stamps lie between, against the 1792 that a purge keeps.
constexpr int RecentWindow = 16;
constexpr uint32_t PeerTimeoutMs = 30 * 60 * 1000;

struct PeerCounts {
    int adds = 0;
    int tests = 0;
    int advises = 0;
    int wrong = 0;
    bool lost = false;  // the client lost the coordinator (no answer in its bound)
};

class SoakPeer {
  public:
    SoakPeer(int peer, int requests)
        : peer(peer), requests(requests), random(static_cast<uint32_t>(7919 * peer + 1)) {}

    PeerCounts Run() {
        CoordinatorClient client(MakeSystemTransport(), "soak " + std::to_string(peer));
        if (!client.IsConnected()) {
            counts.lost = true;
            return counts;
        }
        for (int sent = 0; sent < requests && client.IsConnected();) {
            sent += Step(client, sent);
        }
        counts.lost = !client.IsConnected();
        return counts;
    }

  private:
    struct Added {
        std::string subject;
        int32_t lines;
        int at;
    };

    std::string NewSubject() {
        std::string subject =
            "soak peer " + std::to_string(peer) + " item " + std::to_string(serial++) + " ";
        const std::size_t length = 60 + random() % 21;
        while (subject.size() < length) {
            subject += static_cast<char>('a' + random() % 26);
        }
        return subject;
    }

    // One or two requests (an Advise and its Test); returns how many.
    int Step(CoordinatorClient& client, int i) {
        while (!recent.empty() && i - recent.front().at > RecentWindow) {
            recent.pop_front();
        }
        const uint32_t roll = random() % 100;
        RequestItem item;
        item.from = poster;
        if (roll < 40 || recent.empty()) {
            Added added{NewSubject(), static_cast<int32_t>(100 + random() % 5000), i};
            item.subject = added.subject;
            item.info.lines = added.lines;
            client.Add(ListKind::Subject, added.subject, item);
            recent.push_back(std::move(added));
            counts.adds += 1;
        } else if (roll < 70) {
            const Added& added = recent[random() % recent.size()];
            item.subject = added.subject;
            item.info.lines = added.lines;
            Check(client.Test(ListKind::Subject, added.subject, item, random() % 2 == 0), true,
                  added.subject);
        } else if (roll < 85) {
            const std::string subject = NewSubject();
            item.subject = subject;
            item.info.lines = 300;
            Check(client.Test(ListKind::Subject, subject, item, false), false, subject);
        } else {
            // Its own advice never makes a peer's Test a duplicate.
            const std::string subject = NewSubject();
            item.subject = subject;
            item.info.lines = 300;
            item.info.adviseKey = static_cast<uint32_t>(i);
            client.Advise(ListKind::Subject, subject, item);
            counts.advises += 1;
            Check(client.Test(ListKind::Subject, subject, item, false), false, subject);
            return 2;
        }
        return 1;
    }

    void Check(bool duplicate, bool expected, const std::string& subject) {
        counts.tests += 1;
        if (duplicate != expected) {
            if (counts.wrong < 5) {
                std::fprintf(stderr, "peer %d: \"%s\" answered %s\n", peer, subject.c_str(),
                             duplicate ? "duplicate" : "not duplicate");
            }
            counts.wrong += 1;
        }
    }

    int peer;
    int requests;
    std::mt19937 random;
    std::string poster = "Soak Poster";
    int serial = 0;
    std::deque<Added> recent;
    PeerCounts counts;
};

int RunPeer(int peer, int requests) {
    const PeerCounts c = SoakPeer(peer, requests).Run();
    std::printf("adds %d tests %d advises %d wrong %d lost %d\n", c.adds, c.tests, c.advises,
                c.wrong, c.lost ? 1 : 0);
    return 0;
}

PeerCounts ParseCounts(const std::string& text) {
    PeerCounts c;
    int lost = 1;
    if (std::sscanf(text.c_str(), "adds %d tests %d advises %d wrong %d lost %d", &c.adds, &c.tests,
                    &c.advises, &c.wrong, &lost) != 5) {
        c.lost = true;
        return c;
    }
    c.lost = lost != 0;
    return c;
}

// A setting of the shared settings file, put back as it was when the soak ends.
class SettingForTheRun {
  public:
    SettingForTheRun(const char* section, const char* key, const char* value)
        : section(section), key(key) {
        char old[64] = {};
        had = GetPrivateProfileStringA(section, key, "\x01", old, sizeof old, SettingsFile) > 0 &&
              old[0] != '\x01';
        previous = old;
        WritePrivateProfileStringA(section, key, value, SettingsFile);
    }
    ~SettingForTheRun() {
        WritePrivateProfileStringA(section, key, had ? previous.c_str() : nullptr, SettingsFile);
    }

  private:
    const char* section;
    const char* key;
    bool had = false;
    std::string previous;
};

int RunSoak(int requests, int peers) {
    TempDir home;
    SettingForTheRun saveSubjects("dupe", "save", "1");
    SettingForTheRun saveFiles("dupe_file", "save", "1");
    auto coordinator = CoordinatorProcess::Start(home.Path());
    if (coordinator == nullptr) {
        std::printf("the coordinator did not come up (is another one running?)\n");
        return 1;
    }
    DWORD coordinatorId = 0;
    GetWindowThreadProcessId(FindWindowA(nullptr, CoordinatorTitle), &coordinatorId);
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, coordinatorId);

    const DWORD started = GetTickCount();
    std::vector<uint64_t> samples{ResidentKb(process)};
    std::vector<DWORD> sampleTimes{0};
    std::vector<std::unique_ptr<ChildProcess>> children;
    for (int p = 0; p < peers; ++p) {
        children.push_back(ChildProcess::Start(
            ProgramFolder() + "\\harvex_wine_soak.exe",
            "--peer " + std::to_string(p) + " " + std::to_string(requests), home.Path(), true));
    }
    bool hung = false;
    for (auto& child : children) {
        while (child != nullptr && !child->Wait(250)) {
            samples.push_back(ResidentKb(process));
            sampleTimes.push_back(GetTickCount() - started);
            if (GetTickCount() - started > PeerTimeoutMs) {
                hung = true;
                child->Terminate();
            }
        }
    }
    const DWORD elapsed = GetTickCount() - started;
    samples.push_back(ResidentKb(process));
    sampleTimes.push_back(elapsed);

    PeerCounts total;
    for (int p = 0; p < peers; ++p) {
        const PeerCounts c = children[p] != nullptr ? ParseCounts(children[p]->Output())
                                                    : PeerCounts{0, 0, 0, 0, true};
        std::printf("peer %d: %d adds, %d tests, %d advises, %d wrong%s\n", p, c.adds, c.tests,
                    c.advises, c.wrong, c.lost ? ", LOST the coordinator" : "");
        total.adds += c.adds;
        total.tests += c.tests;
        total.advises += c.advises;
        total.wrong += c.wrong;
        total.lost = total.lost || c.lost;
    }
    // Still serving after the run.
    CoordinatorClient after(MakeSystemTransport(), "soak check");
    RequestItem item;
    item.from = "n/a";
    item.subject = "soak check";
    const bool stillServing = after.IsConnected() &&
                              !after.Test(ListKind::Subject, "soak check", item, false) &&
                              after.IsConnected();

    std::size_t middle = 0;
    for (std::size_t i = 0; i < sampleTimes.size(); ++i) {
        if (sampleTimes[i] <= elapsed / 2) {
            middle = i;
        }
    }
    const uint64_t peak = *std::max_element(samples.begin(), samples.end());
    const int all = total.adds + total.tests + total.advises;
    std::printf("\n%d peers x %d requests: %d adds, %d tests, %d advises in %.1f s (%.0f/s)\n",
                peers, requests, total.adds, total.tests, total.advises, elapsed / 1000.0,
                elapsed > 0 ? all * 1000.0 / elapsed : 0.0);
    std::printf("coordinator resident memory, KB: start %llu, middle %llu, end %llu, peak %llu\n",
                static_cast<unsigned long long>(samples.front()),
                static_cast<unsigned long long>(samples[middle]),
                static_cast<unsigned long long>(samples.back()),
                static_cast<unsigned long long>(peak));
    const bool ok = total.wrong == 0 && !total.lost && !hung && stillServing;
    std::printf("wrong answers %d, peer lost its coordinator %s, hang %s, serving after %s: %s\n",
                total.wrong, total.lost ? "yes" : "no", hung ? "yes" : "no",
                stillServing ? "yes" : "no", ok ? "ok" : "FAILED");
    CloseHandle(process);
    coordinator->Kill();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--peer") {
        return RunPeer(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    const int requests = argc > 1 ? std::atoi(argv[1]) : 25000;
    const int peers = argc > 2 ? std::atoi(argv[2]) : 4;
    if (argc > 3 || requests < 1 || peers < 1) {
        std::fprintf(stderr, "usage: harvex_wine_soak [REQUESTS_PER_PEER [PEERS]]\n");
        return 2;
    }
    return RunSoak(requests, peers);
}
