// The coordinator's serving over stand-in mailslots: the order of a pass, what a hello
// does, and the messages that are not one whole record.
#include "coord/coord_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "dupes/dupe_list.h"
#include "dupes/dupe_settings.h"
#include "tests/coord/coord_stand_ins.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_records.h"

namespace {

namespace fs = std::filesystem;

class CoordServiceTest : public ::testing::Test {
  protected:
    void SetUp() override { CreateDupeLists(strings); }
    void TearDown() override { coord.Log().Close(); }

    std::string LogText() {
        coord.Log().Close();
        return ReadFileBytes((dir / "news.log").string());
    }

    TempDir temp;
    const fs::path dir{temp.Path()};
    TStringManager strings{sizeof(StringNode), 10};
    StandInHost host;
    StandInSlots slots;
    TCoordService coord{host,
                        slots,
                        strings,
                        (dir / "subjects.lst").string(),
                        (dir / "files.lst").string(),
                        (dir / "news.log").string()};
};

TEST_F(CoordServiceTest, APassServesRequestsThenHellosThenLogLines) {
    host.traceOn = true;
    slots.Put(Slot::LogLines, LogLine("a log line"));
    slots.Put(Slot::Hellos, Hello(31, "news.a"));
    slots.Put(Slot::Requests, Request(DupeOp::Add, ListKind::Subject, 11, "first request"));
    slots.Put(Slot::LogLines, LogLine("another line"));
    slots.Put(Slot::Requests, Request(DupeOp::Add, ListKind::File, 11, "second.rar"));
    coord.ServiceMailslots();
    EXPECT_EQ(host.lines,
              (std::vector<std::string>{"Add Subject: first request", "Add File: second.rar",
                                        "New Hello: Server = news.a, PID = 31", "LOG: a log line",
                                        "LOG: another line"}));
    std::string logText = LogText();
    std::erase(logText, '\r');  // the platform's text line end
    EXPECT_EQ(logText, "a log line\nanother line\n");
    for (Slot slot : {Slot::Requests, Slot::Hellos, Slot::LogLines}) {
        EXPECT_EQ(slots.Waiting(slot), 0u);
    }
}

TEST_F(CoordServiceTest, HellosAreTracedWhateverTheSwitchAndTheMenuIsRebuiltOncePerPass) {
    for (uint32_t pid = 1; pid <= 10; ++pid) {
        slots.Put(Slot::Hellos, Hello(pid, "news." + std::to_string(pid)));
    }
    slots.Put(Slot::LogLines, LogLine("not echoed"));
    coord.ServiceMailslots();
    ASSERT_EQ(host.lines.size(), 10u);
    EXPECT_EQ(host.lines.front(), "New Hello: Server = news.1, PID = 1");
    ASSERT_EQ(host.menus.size(), 1u) << "one rebuild for the ten hellos of the pass";
    const std::vector<InstanceMenuItem>& menu = host.menus.back();
    ASSERT_EQ(menu.size(), 10u);
    EXPECT_EQ(menu[0].commandId, 901);
    EXPECT_EQ(menu[0].text, "&1 Harvex: news.10");
    EXPECT_EQ(menu[9].text, "&10 Harvex: news.1");

    // A hello that changes nothing visible rebuilds nothing; a goodbye does.
    slots.Put(Slot::Hellos, Hello(4, "news.4"));
    coord.ServiceMailslots();
    EXPECT_EQ(host.menus.size(), 1u);
    slots.Put(Slot::Hellos, Hello(4, "news.4", 0));
    coord.ServiceMailslots();
    ASSERT_EQ(host.menus.size(), 2u);
    EXPECT_EQ(host.menus.back().size(), 9u);
    EXPECT_EQ(host.lines.back(), "Hello: Server = news.4, PID = 4");
}

TEST_F(CoordServiceTest, AnOpeningMenuLeavesOutTheInstancesWhoseProcessEnded) {
    for (uint32_t pid : {1u, 2u, 3u}) {
        slots.Put(Slot::Hellos, Hello(pid, "news." + std::to_string(pid)));
    }
    slots.Put(Slot::Hellos, Hello(2, "news.2", 0));  // said goodbye: no item already
    coord.ServiceMailslots();
    ASSERT_EQ(host.menus.size(), 1u);
    ASSERT_EQ(host.menus.back().size(), 2u);
    coord.DropEndedInstances();  // every process runs: nothing changes
    EXPECT_EQ(host.menus.size(), 1u);
    host.running = {1, 4};  // 3 was killed, 2 ended after its goodbye
    coord.DropEndedInstances();
    ASSERT_EQ(host.menus.size(), 2u);
    ASSERT_EQ(host.menus.back().size(), 1u);
    EXPECT_EQ(host.menus.back()[0].text, "&1 Harvex: news.1");
    EXPECT_EQ(coord.Instances().Size(), 1u) << "the ended processes' entries are gone";
    coord.DropEndedInstances();
    EXPECT_EQ(host.menus.size(), 2u);
}

TEST_F(CoordServiceTest, MessagesThatAreNotOneRecordAreDroppedCountedAndTracedWhenOn) {
    const DupeRequest add = Request(DupeOp::Add, ListKind::Subject, 11, "Short");
    slots.Put(Slot::Requests, add, sizeof add - 1);
    slots.Put(Slot::Hellos, Hello(41, "long"), HelloRecordSize + 1);
    slots.Put(Slot::LogLines, LogLine("x"), 1);
    coord.ServiceMailslots();
    EXPECT_EQ(coord.DroppedMessages(), 3u);
    EXPECT_TRUE(host.lines.empty());
    EXPECT_EQ(coord.Instances().Size(), 0u);

    host.traceOn = true;
    slots.Put(Slot::Requests, add, 0);
    slots.Put(Slot::LogLines, LogLine("x"), 255);
    coord.ServiceMailslots();
    EXPECT_EQ(host.lines,
              (std::vector<std::string>{"Dropped a 0-byte message from the request slot (4 "
                                        "dropped in all)",
                                        "Dropped a 255-byte message from the log slot (5 "
                                        "dropped in all)"}));
    EXPECT_FALSE(fs::exists(dir / "news.log"));
    EXPECT_EQ(SubjectList->EntryCount(), 0);
}

// A slot that a flood refills as fast as it is read.
void Flood(StandInSlots& slots, Slot flooded) {
    slots.onRead = [&slots, flooded](Slot slot) {
        if (slot != flooded) {
            return;
        }
        if (flooded == Slot::Requests) {
            slots.Put(slot, Request(DupeOp::Add, ListKind::File, 66, "flood.rar"));
        } else if (flooded == Slot::Hellos) {
            slots.Put(slot, Hello(66, "flood"));
        } else {
            slots.Put(slot, LogLine("flood"));
        }
    };
}

TEST_F(CoordServiceTest, APassReadsABudgetOfEachSlotAndAsksForAnotherWhenItLeftRecords) {
    for (Slot flooded : {Slot::Requests, Slot::Hellos, Slot::LogLines}) {
        StandInSlots flood;
        StandInHost floodHost;
        TCoordService serving(floodHost, flood, strings, "", "", (dir / "flood.log").string());
        Flood(flood, flooded);
        flood.Put(Slot::LogLines, LogLine("behind the flood"));
        serving.ServiceMailslots();
        EXPECT_EQ(flood.Reads(flooded), TCoordService::PassBudget);
        EXPECT_EQ(floodHost.passesAsked, 1);
        EXPECT_EQ(floodHost.lookupChances,
                  TCoordService::PassBudget / TCoordService::LookupsEvery +
                      (flooded == Slot::LogLines ? 0 : 1) / TCoordService::LookupsEvery);
        serving.Log().Close();
    }
    // A quiet pass reads each slot until it is empty and asks for nothing.
    slots.Put(Slot::Requests, Request(DupeOp::Add, ListKind::File, 11, "one.rar"));
    coord.ServiceMailslots();
    EXPECT_EQ(slots.Reads(Slot::Requests), 2);
    EXPECT_EQ(host.passesAsked, 0);
}

TEST_F(CoordServiceTest, ALookupMidPassIsAnsweredAndAPassInsideAPassDoesNothing) {
    constexpr uint32_t Peer = 12;
    coord.Requests().ServeRequest(Request(DupeOp::Add, ListKind::Subject, 11, "Known"));
    Flood(slots, Slot::Hellos);
    std::vector<LookupResult> answers;
    host.onLookupChance = [&] {
        if (answers.empty()) {
            slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Peer, "Known"));
            answers.push_back(coord.EvDupeLookup(Peer));
            coord.ServiceMailslots();  // a timer message sent by anyone: not nested
        }
    };
    coord.ServiceMailslots();
    EXPECT_EQ(answers, (std::vector<LookupResult>{LookupResult::Duplicate}));
    EXPECT_EQ(slots.Reads(Slot::Hellos), TCoordService::PassBudget);
}

TEST_F(CoordServiceTest, ALookupServesUpToTheAskersTestWhileAFloodRefillsTheSlot) {
    constexpr uint32_t Peer = 12;
    coord.Requests().ServeRequest(Request(DupeOp::Add, ListKind::Subject, 11, "Known"));
    for (int i = 0; i < 10; ++i) {
        slots.Put(Slot::Requests, Request(DupeOp::Add, ListKind::File, 66, "before.rar"));
    }
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Peer, "Known"));
    Flood(slots, Slot::Requests);
    EXPECT_EQ(coord.EvDupeLookup(Peer), LookupResult::Duplicate);
    EXPECT_EQ(slots.Reads(Slot::Requests), 11) << "the ten written before it, then its own";
    EXPECT_EQ(slots.Reads(Slot::Hellos), 0);
}

// Any process can send the lookup naming any process id.
TEST_F(CoordServiceTest, AForgedLookupNeverChangesWhatTheNamedProcessGets) {
    constexpr uint32_t Victim = 12;
    coord.Requests().ServeRequest(Request(DupeOp::Add, ListKind::Subject, 11, "Known"));

    // Between the victim's Test, served by a pass, and its own lookup.
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Victim, "Known"));
    coord.ServiceMailslots();
    EXPECT_EQ(coord.EvDupeLookup(Victim), LookupResult::Duplicate);  // the forger learns it
    EXPECT_EQ(coord.EvDupeLookup(Victim), LookupResult::Duplicate);  // the victim still does

    // While a process has no Test waiting: nothing, at once, and nothing marked.
    const int reads = slots.Reads(Slot::Requests);
    EXPECT_EQ(coord.EvDupeLookup(99), LookupResult::NoAnswer);
    EXPECT_EQ(slots.Reads(Slot::Requests), reads + 1) << "one read finds the slot empty";
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, 99, "Known"));
    EXPECT_EQ(coord.EvDupeLookup(99), LookupResult::Duplicate);
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Victim, "Other"));
    EXPECT_EQ(coord.EvDupeLookup(Victim), LookupResult::NotDuplicate);

    // During a flood that outlasts the lookup's budget: the forger learns the last answer
    // again, and the victim still gets its own.
    Flood(slots, Slot::Requests);
    EXPECT_EQ(coord.EvDupeLookup(Victim), LookupResult::NotDuplicate);
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Victim, "Known"));
    EXPECT_EQ(coord.EvDupeLookup(Victim), LookupResult::Duplicate);
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Victim, "Unknown"));
    EXPECT_EQ(coord.EvDupeLookup(Victim), LookupResult::NotDuplicate);
}

// Any process can also write a Test under another's process id. One served before the
// victim's own answers the victim's lookup, and the victim's answers then lag one Test
// behind, until the victim says hello again (as a peer does when it connects).
TEST_F(CoordServiceTest, AForgedTestSpoilsTheNamedProcesssAnswersUntilItsNextHello) {
    constexpr uint32_t Victim = 12;
    coord.Requests().ServeRequest(Request(DupeOp::Add, ListKind::Subject, 11, "Known"));
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Victim, "Known"));
    coord.ServiceMailslots();  // the forged one
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Victim, "Unknown"));
    EXPECT_EQ(coord.EvDupeLookup(Victim), LookupResult::Duplicate) << "the forged answer";
    coord.ServiceMailslots();  // the victim's own, late
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Victim, "Known"));
    EXPECT_EQ(coord.EvDupeLookup(Victim), LookupResult::NotDuplicate) << "one behind";

    slots.Put(Slot::Hellos, Hello(Victim, "again"));
    coord.ServiceMailslots();  // its late Known, then the hello
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Victim, "Unknown 2"));
    EXPECT_EQ(coord.EvDupeLookup(Victim), LookupResult::NotDuplicate);
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Victim, "Known"));
    EXPECT_EQ(coord.EvDupeLookup(Victim), LookupResult::Duplicate);
}

TEST_F(CoordServiceTest, AnAnswerThatComesAfterItsLookupGaveUpNeverAnswersTheNextTest) {
    constexpr uint32_t Peer = 12;
    coord.Requests().ServeRequest(Request(DupeOp::Add, ListKind::Subject, 11, "Known"));
    for (int i = 0; i < TCoordService::LookupBudget; ++i) {
        slots.Put(Slot::Requests, Request(DupeOp::Add, ListKind::File, 66, "ahead.rar"));
    }
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Peer, "Known"));
    EXPECT_EQ(coord.EvDupeLookup(Peer), LookupResult::NoAnswer) << "its Test is beyond the budget";
    coord.ServiceMailslots();  // serves the late Test
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Peer, "Unknown"));
    EXPECT_EQ(coord.EvDupeLookup(Peer), LookupResult::NotDuplicate);
}

// A lookup answers with the answer of the asker's newest Test only (docs/protocol.md).
TEST_F(CoordServiceTest, ALostLookupsAnswerNeverAnswersTheNextTest) {
    constexpr uint32_t Peer = 12;
    constexpr uint32_t Other = 13;
    coord.Requests().ServeRequest(Request(DupeOp::Add, ListKind::Subject, 11, "Known"));
    // A Test whose lookup ran out at the peer, which then said goodbye and hello again;
    // its answer is served in the pass that takes the goodbye. Then another process's
    // record waits ahead of the peer's next Test.
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Peer, "Known"));
    slots.Put(Slot::Hellos, Hello(Peer, "lost", 0));
    slots.Put(Slot::Hellos, Hello(Peer, "back"));
    coord.ServiceMailslots();
    slots.Put(Slot::Requests, Request(DupeOp::Add, ListKind::File, Other, "other.rar"));
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Peer, "New"));
    EXPECT_EQ(coord.EvDupeLookup(Peer), LookupResult::NotDuplicate);
    EXPECT_EQ(coord.Requests().DroppedReplies(), 1u);
    // Answered, nothing waits uncollected: the next lookup stops at the peer's Test.
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Peer, "Known"));
    slots.Put(Slot::Requests, Request(DupeOp::Add, ListKind::File, Other, "after.rar"));
    EXPECT_EQ(coord.EvDupeLookup(Peer), LookupResult::Duplicate);
    EXPECT_EQ(slots.Waiting(Slot::Requests), 1u);
}

TEST_F(CoordServiceTest, AfterAStallTheNextLookupReadsOnToTheAskersNewestTest) {
    constexpr uint32_t Peer = 12;
    int64_t now = 1000;
    coord.SetClock([&] { return now; });
    coord.Requests().ServeRequest(Request(DupeOp::Add, ListKind::Subject, 11, "Known"));
    // Stopped with a Test waiting, whose lookup ran out; the peer came back and Tested
    // again before anything was served.
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Peer, "Known"));
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Peer, "New"));
    now += TCoordService::StallMs;
    EXPECT_EQ(coord.EvDupeLookup(Peer), LookupResult::NotDuplicate);
    // Without a stall a lookup stops at the asker's first Test (an honest peer has one).
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Peer, "Known"));
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Peer, "New 2"));
    now += TCoordService::StallMs - 1;
    EXPECT_EQ(coord.EvDupeLookup(Peer), LookupResult::Duplicate);
}

TEST_F(CoordServiceTest, AHelloDropsAnOlderUncollectedAnswerButNotOneItMayHaveComeBefore) {
    constexpr uint32_t Peer = 12;
    coord.Requests().ServeRequest(Request(DupeOp::Add, ListKind::Subject, 11, "Known"));
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Peer, "Known"));
    coord.ServiceMailslots();  // served, and the hello slot found empty after it
    slots.Put(Slot::Hellos, Hello(Peer, "back again"));
    coord.ServiceMailslots();
    EXPECT_EQ(coord.Requests().DroppedReplies(), 1u);
    EXPECT_EQ(coord.EvDupeLookup(Peer), LookupResult::NoAnswer) << "no Test since the hello";

    // A hello and the Test written after it, both served by one pass (the requests
    // first): the Test's answer may be newer than the hello, and stays.
    slots.Put(Slot::Hellos, Hello(Peer, "and again"));
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Peer, "Known"));
    coord.ServiceMailslots();
    EXPECT_EQ(coord.EvDupeLookup(Peer), LookupResult::Duplicate);
    EXPECT_EQ(coord.Requests().DroppedReplies(), 1u);
}

TEST_F(CoordServiceTest, EverythingWaitingIsServedAtCloseInTheOrderOfAPass) {
    host.traceOn = true;
    slots.Put(Slot::LogLines, LogLine("last line"));
    slots.Put(Slot::Hellos, Hello(31, "news.a"));
    for (int i = 0; i < TCoordService::PassBudget + 10; ++i) {
        slots.Put(Slot::Requests, Request(DupeOp::Add, ListKind::File, 11, std::to_string(i)));
    }
    coord.ServeWaiting();
    ASSERT_EQ(host.lines.size(), TCoordService::PassBudget + 12u);
    EXPECT_EQ(host.lines[TCoordService::PassBudget + 9], "Add File: 73");
    EXPECT_EQ(host.lines[TCoordService::PassBudget + 10], "New Hello: Server = news.a, PID = 31");
    EXPECT_EQ(host.lines.back(), "LOG: last line");
    EXPECT_EQ(host.menus.size(), 1u);
    EXPECT_NE(LogText().find("last line"), std::string::npos);

    Flood(slots, Slot::LogLines);  // a flood cannot hold the close
    coord.ServeWaiting(std::chrono::hours(1));
    EXPECT_EQ(slots.Reads(Slot::LogLines), 2 + TCoordService::CloseBudget);
}

TEST_F(CoordServiceTest, TheCloseServesForItsTimeAtMostAndLeavesTheRestWaiting) {
    // Every read of the flood takes a millisecond at least: in 50 ms at most 50 are served.
    slots.onRead = [this](Slot slot) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (slot == Slot::Requests) {
            slots.Put(slot, Request(DupeOp::Add, ListKind::Subject, 66, "flood"));
        }
    };
    slots.Put(Slot::LogLines, LogLine("behind the flood"));
    coord.ServeWaiting(std::chrono::milliseconds(50));
    EXPECT_GE(slots.Reads(Slot::Requests), 1);
    EXPECT_LE(slots.Reads(Slot::Requests), 51);
    EXPECT_EQ(slots.Waiting(Slot::LogLines), 1u) << "not served, and not taken from the slot";
    EXPECT_EQ(coord.Requests().Counters().subjectAdds, slots.Reads(Slot::Requests));
}

TEST_F(CoordServiceTest, NoPeriodicSaveRunsWhileTheCloseServes) {
    const int32_t saved = cfg::dupe::save;
    cfg::dupe::save = 1;
    for (int i = 0; i < 3 * TRequestService::SaveEveryAdds; ++i) {
        slots.Put(Slot::Requests, Request(DupeOp::Add, ListKind::Subject, 11, std::to_string(i)));
    }
    coord.ServeWaiting();
    EXPECT_EQ(coord.Requests().Counters().subjectAdds, 3 * TRequestService::SaveEveryAdds);
    EXPECT_TRUE(host.lines.empty()) << host.lines.front();
    EXPECT_FALSE(fs::exists(dir / "subjects.lst"));
    // Served on after a close that did not happen, the next Add saves what is due.
    slots.Put(Slot::Requests, Request(DupeOp::Add, ListKind::Subject, 11, "after"));
    coord.ServiceMailslots();
    EXPECT_EQ(host.lines, (std::vector<std::string>{"Saving Dupe Subject List"}));
    EXPECT_TRUE(fs::exists(dir / "subjects.lst"));
    cfg::dupe::save = saved;
}

// Hellos, Advises and Tests from 10,000 process ids that were made up, beside two real
// peers that hello, advise and test throughout.
TEST_F(CoordServiceTest, InventedProcessIdsKeepTheRegistryAdviceAndAnswersBounded) {
    constexpr uint32_t PeerA = 5;
    constexpr uint32_t PeerB = 7;
    for (bool inventedIdsExist : {false, true}) {
        StandInHost bounded;
        StandInSlots inbox;
        TCoordService serving(bounded, inbox, strings, "", "", "");
        if (!inventedIdsExist) {
            bounded.running = {PeerA, PeerB};
        }
        inbox.Put(Slot::Hellos, Hello(PeerA, "real.a"));
        inbox.Put(Slot::Hellos, Hello(PeerB, "real.b"));
        for (uint32_t pid = 100000; pid < 110000; ++pid) {
            inbox.Put(Slot::Hellos, Hello(pid, "invented"));
            inbox.Put(Slot::Requests, Request(DupeOp::Advise, ListKind::File, pid, "f.rar"));
            inbox.Put(Slot::Requests, Request(DupeOp::Advise, ListKind::Subject, pid, "s"));
            inbox.Put(Slot::Requests, Request(DupeOp::Test, ListKind::File, pid, "t.rar"));
            if (pid % 1000 == 0) {
                inbox.Put(Slot::Hellos, Hello(PeerA, "real.a"));
                inbox.Put(Slot::Hellos, Hello(PeerB, "real.b"));
                inbox.Put(Slot::Requests,
                          Request(DupeOp::Advise, ListKind::File, PeerB, "being.rar"));
            }
        }
        while (inbox.Waiting(Slot::Requests) + inbox.Waiting(Slot::Hellos) != 0) {
            serving.ServiceMailslots();
        }
        const TRequestService& requests = serving.Requests();
        EXPECT_LE(serving.Instances().Size(), TInstanceRegistry::MaxInstances);
        EXPECT_LE(requests.FileAdvice().size(), TRequestService::MaxAdvicePerList);
        EXPECT_LE(requests.SubjectAdvice().size(), TRequestService::MaxAdvicePerList);
        EXPECT_LE(requests.HeldReplies(), TRequestService::MaxHeldReplies);
        ASSERT_FALSE(bounded.menus.empty());
        EXPECT_LE(bounded.menus.back().size(), 99u);
        if (!inventedIdsExist) {
            EXPECT_LE(serving.Instances().Size(), ProcessSweep::SweepAbove);
            std::set<uint32_t> listed;
            for (const InstanceMenuItem& item : bounded.menus.back()) {
                listed.insert(serving.Instances().InstanceForCommand(item.commandId)->processId);
            }
            EXPECT_EQ(listed.count(PeerA) + listed.count(PeerB), 2u) << "the real peers stay";
        }
        // The real peers are served as before: B's advice makes A's Test a duplicate.
        inbox.Put(Slot::Requests, Request(DupeOp::Advise, ListKind::File, PeerB, "being.rar"));
        inbox.Put(Slot::Requests, Request(DupeOp::Test, ListKind::File, PeerA, "being.rar"));
        EXPECT_EQ(serving.EvDupeLookup(PeerA), LookupResult::Duplicate) << inventedIdsExist;
        inbox.Put(Slot::Requests, Request(DupeOp::Test, ListKind::File, PeerB, "being.rar"));
        EXPECT_EQ(serving.EvDupeLookup(PeerB), LookupResult::NotDuplicate);
    }
}

}  // namespace
