// Peers against the real coordinator program: several harvex.exe processes at once, the
// Advise of one process seen by another, and a coordinator that is lost and started
// again. The coordinator runs in a scratch home directory. The build makes coordinator.exe
// and harvex.exe before this program; should coordinator.exe be missing beside it all the
// same, every test fails in its set-up and says so (none is skipped).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/resource_ids.h"
#include "dupes/check_front.h"
#include "dupes/dupe_list.h"
#include "protocol/coordinator_client.h"
#include "tests/support/coordinator_process_win.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_records.h"
#include "tests/support/wait_until_win.h"
#include "util/file_system_win.h"

namespace {

class Peers : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(FileExists(CoordinatorProcess::ExePath()))
            << CoordinatorProcess::ExePath() << " is missing";
        coord = CoordinatorProcess::Start(home.Path());
        ASSERT_NE(coord, nullptr) << "the coordinator did not come up";
    }

    // Starts harvex.exe on the script, which is written to the home directory.
    std::unique_ptr<ChildProcess> StartPeer(const std::string& name, const std::string& script) {
        const std::string path = home.Write(name + ".script", script);
        auto peer =
            ChildProcess::Start(ProgramPath("harvex.exe"),
                                "--server " + name + " script \"" + path + "\"", home.Path(), true);
        EXPECT_NE(peer, nullptr) << "harvex.exe did not start";
        return peer;
    }
    // Returns what the peer printed, after checking that it ended well.
    std::string Finish(ChildProcess& peer) {
        const auto code = peer.Wait(60000);
        EXPECT_EQ(code, std::optional<uint32_t>(0)) << peer.Output();
        return peer.Output();
    }
    std::string RunPeer(const std::string& name, const std::string& script) {
        auto peer = StartPeer(name, script);
        return peer != nullptr ? Finish(*peer) : std::string();
    }

    TempDir home;
    std::unique_ptr<CoordinatorProcess> coord;
};

// A peer's script of Adds, then Tests of what it added and of what it did not, then its
// status; expectedOut gets what the peer must print.
std::string TestsScript(const std::string& peer, int items, std::string& expectedOut) {
    std::string script;
    for (int k = 0; k < items; k += 2) {
        script += "add subject \"" + peer + " item " + std::to_string(k) + "\"\n";
    }
    expectedOut.clear();
    for (int k = 0; k < items; ++k) {
        script += "test subject \"" + peer + " item " + std::to_string(k) + "\"\n";
        expectedOut += k % 2 == 0 ? "duplicate\n" : "not duplicate\n";
    }
    script += "status\n";
    expectedOut += "connected\n";
    return script;
}

// Another local process that writes one slot as fast as it can, until it is destroyed.
class Flood {
  public:
    explicit Flood(CoordSlot slot) {
        writer = std::thread([this, slot] { Run(slot); });
    }
    ~Flood() {
        stop = true;
        writer.join();
    }
    long Written() const { return written; }

  private:
    void Run(CoordSlot slot) {
        auto transport = MakeSystemTransport();
        if (!transport->FindCoordinator() || !transport->OpenSlot(slot)) {
            return;
        }
        const DupeRequest add = Request(DupeOp::Add, ListKind::File, 424242, "flood.rar");
        HelloRecord hello = Hello(0, "flood");
        const LogLineRecord line = LogLine("flood line");
        for (uint32_t n = 0; !stop; ++n) {
            if (slot == CoordSlot::Dupe) {
                transport->Write(slot, &add, sizeof add, LookupWaitMs);
            } else if (slot == CoordSlot::Info) {
                hello.processId = 1000000 + n % 5000;  // made-up instances
                transport->Write(slot, &hello, sizeof hello, LookupWaitMs);
            } else {
                transport->Write(slot, &line, sizeof line, LookupWaitMs);
            }
            ++written;
        }
    }

    std::atomic<bool> stop{false};
    std::atomic<long> written{0};
    std::thread writer;
};

TEST_F(Peers, ConcurrentProcessesEachGetTheAnswersToTheirOwnTests) {
    constexpr int PeerCount = 4;
    constexpr int Items = 40;
    std::vector<std::unique_ptr<ChildProcess>> peers;
    std::vector<std::string> expected;
    for (int p = 0; p < PeerCount; ++p) {
        std::string script;
        std::string answers;
        for (int k = 0; k < Items; k += 2) {
            script +=
                "add subject \"peer " + std::to_string(p) + " item " + std::to_string(k) + "\"\n";
        }
        for (int k = 0; k < Items; ++k) {
            script +=
                "test subject \"peer " + std::to_string(p) + " item " + std::to_string(k) + "\"\n";
            answers += k % 2 == 0 ? "duplicate\n" : "not duplicate\n";
        }
        peers.push_back(StartPeer("peer" + std::to_string(p), script));
        expected.push_back(answers);
    }
    for (int p = 0; p < PeerCount; ++p) {
        ASSERT_NE(peers[p], nullptr);
        EXPECT_EQ(Finish(*peers[p]), expected[p]) << "peer " << p;
    }
}

TEST_F(Peers, TestsOfTwoProcessesQueuedBeforeEitherLooksUpGetTheirOwnAnswers) {
    // Two records written from here stand for two instances: the coordinator tells them
    // apart by the process id in the record and in the lookup message alone.
    auto transport = MakeSystemTransport();
    ASSERT_TRUE(transport->FindCoordinator());
    for (CoordSlot slot : {CoordSlot::Dupe, CoordSlot::Info, CoordSlot::Logs}) {
        ASSERT_TRUE(transport->OpenSlot(slot));
    }
    const uint32_t first = transport->ProcessId();
    const uint32_t second = first + 0x10000;
    auto request = [&](uint32_t pid, DupeOp op, const char* name) {
        DupeRequest r{};
        SetFieldText(r.nameText, name);
        SetFieldText(r.subjectText, name);
        SetFieldText(r.fromText, "n/a");
        r.info.lines = -1;
        r.processId = pid;
        r.renew = 1;
        r.listKind = static_cast<int32_t>(ListKind::Subject);
        r.op = static_cast<int32_t>(op);
        transport->Write(CoordSlot::Dupe, &r, sizeof r, LookupWaitMs);
    };
    request(first, DupeOp::Add, "queued known");
    request(first, DupeOp::Test, "queued unknown");
    request(second, DupeOp::Test, "queued known");
    EXPECT_EQ(transport->SendLookup(second, LookupWaitMs), Answer(LookupResult::Duplicate));
    EXPECT_EQ(transport->SendLookup(first, LookupWaitMs), Answer(LookupResult::NotDuplicate));
}

TEST_F(Peers, AdviseOfOneProcessMakesAnothersTestADuplicateButNeverItsOwn) {
    EXPECT_EQ(RunPeer("adviser",
                      "advise subject \"Now fetching.nzb\" --from poster --key 7\n"
                      "advise file fetching.rar --from poster --key 7\n"
                      "test subject \"Now fetching.nzb\" --from poster --key 7\n"
                      "test file fetching.rar --from poster --key 7\n"),
              "not duplicate\nnot duplicate\n");
    EXPECT_EQ(RunPeer("other",
                      "test subject \"Now fetching.nzb\" --from poster --key 7\n"
                      "test file fetching.rar --from poster --key 7\n"
                      "test subject \"Now fetching.nzb\" --from poster --key 8\n"
                      "test file fetching.rar --from someone --key 7\n"),
              "duplicate\nduplicate\nnot duplicate\nnot duplicate\n");
}

// Texts in any script: given as arguments they reach the coordinator as the same text in a
// script line does, so two subjects that differ only in their Japanese and Chinese words
// are two subjects.
TEST_F(Peers, NonLatinArgumentsAreSentAsTheSameTextInAScriptLine) {
    const std::string japanese =
        "\xE2\x80\xA6\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E (1/2)";  // …日本語
    const std::string chinese =
        "\xE2\x80\xA6\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97 (1/2)";  // …中文字
    auto peer = [&](const std::string& args) {
        auto run = ChildProcess::Start(ProgramPath("harvex.exe"), args, home.Path(), true);
        return run != nullptr ? Finish(*run) : std::string("did not start");
    };
    EXPECT_EQ(peer("add subject \"" + japanese + "\""), "");
    EXPECT_EQ(peer("test subject \"" + chinese + "\""), "not duplicate\n");
    EXPECT_EQ(peer("test subject \"" + japanese + "\""), "duplicate\n");
    EXPECT_EQ(RunPeer("scripted", "test subject \"" + japanese +
                                      "\"\n"
                                      "test subject \"" +
                                      chinese + "\"\n"),
              "duplicate\nnot duplicate\n");
}

TEST_F(Peers, LostCoordinatorSwitchesToLocalListsUntilItIsStartedAgain) {
    TStringManager strings(sizeof(StringNode), 10);
    CreateDupeLists(strings);
    ItemInfo info;
    info.subject = strings.Intern("kept only by the coordinator")->text;
    info.from = NaString;
    CoordinatorClient client(MakeSystemTransport(), "loss");
    ASSERT_TRUE(client.IsConnected());
    ASSERT_EQ(DefaultClient, &client);
    AddSubject(info);
    EXPECT_TRUE(TestSubject(info, false));

    coord->Kill();
    EXPECT_FALSE(TestSubject(info, false));  // no answer: not a duplicate
    EXPECT_FALSE(client.IsConnected());
    AddSubject(info);  // now on the local list
    EXPECT_TRUE(TestSubject(info, false));

    coord = CoordinatorProcess::Start(home.Path());
    ASSERT_NE(coord, nullptr);
    EXPECT_FALSE(client.IsConnected());  // nothing reconnects by itself
    ASSERT_TRUE(client.Connect());
    EXPECT_FALSE(TestSubject(info, false));  // the new coordinator's list is empty
    AddSubject(info);
    EXPECT_TRUE(TestSubject(info, false));
}

// Any local process can write the slots as fast as it can: a peer's Tests are still
// answered, right, while any one slot is flooded (the client gives up on an answer that
// takes more than a few seconds, and then disconnects).
void WaitUntilWritten(const Flood& flood) {
    for (int i = 0; i < 300 && flood.Written() < 2000; ++i) {
        Sleep(10);
    }
}

TEST_F(Peers, APeerIsServedRightWhileAnotherProcessFloodsAnySlot) {
    for (CoordSlot slot : {CoordSlot::Dupe, CoordSlot::Info, CoordSlot::Logs}) {
        const std::string name = "flooded" + std::to_string(static_cast<int>(slot));
        std::string expected;
        const std::string script = TestsScript(name, 40, expected);
        Flood flood(slot);
        WaitUntilWritten(flood);
        EXPECT_EQ(RunPeer(name, script), expected) << name;
        EXPECT_GT(flood.Written(), 200) << name;
    }
}

// Any local process can send the lookup naming any process id: forged lookups sent all
// through a peer's run neither disconnect it nor change its answers.
TEST_F(Peers, ForgedLookupsInTheMiddleOfAPeersRunChangeNothingForIt) {
    std::string expected;
    auto peer = StartPeer("victim", "sleep 300\n" + TestsScript("victim", 60, expected));
    ASSERT_NE(peer, nullptr);
    const UINT lookup = RegisterWindowMessageA(LookupMessageName);
    HWND window = FindWindowA(nullptr, CoordinatorTitle);
    ASSERT_NE(window, nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> forged{0};
    std::thread forger([&] {
        while (!done) {
            DWORD_PTR answer = 0;
            SendMessageTimeoutA(window, lookup, 0, static_cast<LPARAM>(peer->Id()), SMTO_NORMAL,
                                2000, &answer);
            ++forged;
        }
    });
    const std::string output = Finish(*peer);
    done = true;
    forger.join();
    EXPECT_EQ(output, expected);
    EXPECT_GT(forged.load(), 20);
}

// A coordinator held in a debugger (stopped here) with its request slot full: a peer's
// write then finds no room. The peer gives it up within the limit, goes on with its own
// lists and says what it lost; the coordinator serves what reached it once it goes on.
TEST_F(Peers, AStoppedCoordinatorWithAFullRequestSlotHoldsNoPeerBeyondTheLimit) {
    ASSERT_TRUE(coord->Suspend());
    std::string script;
    for (int i = 0; i < 150; ++i) {  // more than the slot holds
        script += "add subject \"stuck " + std::to_string(i) + "\"\n";
    }
    script += "test subject \"stuck 149\"\ntest subject \"never added\"\nstatus\n";
    auto peer = StartPeer("stuck", script);
    ASSERT_NE(peer, nullptr);
    // Far longer than the limit, so that only a peer without a bound fails here.
    const auto code = peer->Wait(6 * LookupWaitMs);
    coord->Resume();
    ASSERT_EQ(code, std::optional<uint32_t>(0)) << "harvex.exe still waits for the coordinator";
    const std::string output = peer->Output();
    EXPECT_NE(output.find("\nduplicate\nnot duplicate\nnot connected\n"), std::string::npos)
        << output;
    EXPECT_NE(output.find("lost on the way to the coordinator: 1 request(s) not written"),
              std::string::npos)
        << output;
    EXPECT_EQ(RunPeer("after", "test subject \"stuck 0\"\n"), "duplicate\n");
}

// The trace line of a Test as the coordinator shows it.
std::string TestLine(const std::string& subject, bool duplicate) {
    return "Test Subject: " + subject + (duplicate ? " Result = TRUE" : " Result = FALSE");
}

bool TraceHas(const CoordinatorProcess& coord, const std::string& line) {
    return WaitUntil([&] {
        const auto lines = coord.TraceLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    });
}

// A Test whose lookup ran out while the coordinator was stopped is served when it goes
// on, and nobody collects its answer; another process's record then waits ahead of the
// peer's next Test. That Test gets its own answer.
TEST_F(Peers, ALookupLostToAStoppedCoordinatorNeverAnswersTheNextTest) {
    coord->Click(IDC_TRACE_ON);
    CoordinatorClient client(MakeSystemTransport(), "lost lookup");
    RequestItem known;
    known.subject = "lost known";
    known.from = "n/a";
    client.Add(ListKind::Subject, known.subject, known);
    ASSERT_TRUE(coord->Suspend());
    EXPECT_FALSE(client.Test(ListKind::Subject, known.subject, known, false));  // ran out
    coord->Resume();
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.Losses().answers, 1u);
    ASSERT_TRUE(TraceHas(*coord, TestLine("lost known", true)));  // served, uncollected

    auto other = MakeSystemTransport();
    ASSERT_TRUE(other->FindCoordinator() && other->OpenSlot(CoordSlot::Dupe));
    const DupeRequest ahead =
        Request(DupeOp::Add, ListKind::File, other->ProcessId() + 0x10000, "ahead.rar");
    ASSERT_EQ(other->Write(CoordSlot::Dupe, &ahead, sizeof ahead, LookupWaitMs),
              WriteOutcome::Written);
    ASSERT_TRUE(client.Connect());
    RequestItem fresh = known;
    fresh.subject = "lost new";
    EXPECT_FALSE(client.Test(ListKind::Subject, fresh.subject, fresh, false));
    EXPECT_TRUE(client.Test(ListKind::Subject, known.subject, known, false));
    EXPECT_TRUE(client.IsConnected());
}

// A process that says hello again asks for no answer served before: its lookup without a
// new Test gets none, not the old one.
// Another local process holding the request slot open for writing alone (Wine then
// refuses every further writer): harvex.exe says the coordinator is there but its slot
// refuses writers, not that no coordinator runs.
TEST_F(Peers, APeerSaysWhenAnotherProcessHoldsTheCoordinatorsSlot) {
    HANDLE held = CreateFileA(DupeSlotName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto peer = StartPeer("held", "test subject \"anything\"\n");
    ASSERT_NE(peer, nullptr);
    const std::string output = Finish(*peer);
    CloseHandle(held);
    if (output.find("harvex: ") == std::string::npos) {
        GTEST_SKIP() << "this system lets a second writer in: " << output;
    }
    EXPECT_NE(output.find(std::string("harvex: the coordinator's window is there, but its "
                                      "mailslot ") +
                          DupeSlotName + " refuses writers ("),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("another process may hold it open"), std::string::npos) << output;
}

TEST_F(Peers, AHelloClearsAnAnswerThatNobodyCollected) {
    coord->Click(IDC_TRACE_ON);
    auto transport = MakeSystemTransport();
    ASSERT_TRUE(transport->FindCoordinator());
    ASSERT_TRUE(transport->OpenSlot(CoordSlot::Dupe) && transport->OpenSlot(CoordSlot::Info));
    const uint32_t pid = transport->ProcessId() + 0x20000;  // an instance played from here
    for (DupeOp op : {DupeOp::Add, DupeOp::Test}) {
        const DupeRequest r = Request(op, ListKind::Subject, pid, "hello known");
        ASSERT_EQ(transport->Write(CoordSlot::Dupe, &r, sizeof r, LookupWaitMs),
                  WriteOutcome::Written);
    }
    ASSERT_TRUE(TraceHas(*coord, TestLine("hello known", true)));
    const HelloRecord hello = Hello(pid, "back again");
    ASSERT_EQ(transport->Write(CoordSlot::Info, &hello, sizeof hello, LookupWaitMs),
              WriteOutcome::Written);
    ASSERT_TRUE(TraceHas(*coord, "New Hello: Server = back again, PID = " + std::to_string(pid)));
    EXPECT_EQ(transport->SendLookup(pid, LookupWaitMs), Answer(LookupResult::NoAnswer));
}

}  // namespace
