// The sharing engine against the real test server: coordinators as engines, each with its
// home in a folder of its own, driven step by step from the test's thread (the worker
// thread's network steps and the window's apply calls, in turn).
#include "share/share_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "share/share_entry.h"
#include "share/share_probe.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_redis.h"
#include "tests/support/test_share_settings.h"

namespace {

using testing::PrintToString;

// Reads the bytes as they are, without newline translation. A file that cannot be opened gives an
// empty string, so a caller that needs the file has to check for that.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the bytes can be read back by the
// next one. A failed write is not reported.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Splits the file at its newlines, which are not kept in the lines returned.
std::vector<std::string> FileLines(const std::string& path) {
    std::istringstream in(ReadAll(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// What reached a coordinator's lists, in order: "add s TEXT|POSTER|LINES", "renew ...".
class RecordingTarget final : public ShareListTarget {
  public:
    void AddShared(ListKind list, std::string_view text, std::string_view poster,
                   int32_t lines) override {
        Note("add", list, text, poster, lines);
    }
    void RenewShared(ListKind list, std::string_view text, std::string_view poster,
                     int32_t lines) override {
        Note("renew", list, text, poster, lines);
    }
    void ForgetShared(ListKind list, std::string_view text, std::string_view poster,
                      int32_t lines) override {
        Note("forget", list, text, poster, lines);
    }
    // Grows across restarts of the engine, since it belongs to the Coordinator. An entry applied
    // again after a restart therefore shows up as a second line, unless the test cleared the list
    // in between.
    std::vector<std::string> seen;

  private:
    // Puts the call, the list and the entry into one string, so that a single comparison checks
    // content and order together: a subject "from b" by "pb" with 5 lines becomes "add s from
    // b|pb|5".
    void Note(const char* what, ListKind list, std::string_view text, std::string_view poster,
              int32_t lines) {
        seen.push_back(std::string(what) + (list == ListKind::File ? " f " : " s ") +
                       std::string(text) + "|" + std::string(poster) + "|" + std::to_string(lines));
    }
};

// One coordinator: its home, its engine, its lists, its clock (real time plus a shift
// the test may add, for the advice's time to live).
struct Coordinator {
    // The file names come from the coordinator's name, so two coordinators in one home need
    // different names, while starting again under the same name opens the same files.
    Coordinator(const TempDir& home, const ShareSettings& settings, const std::string& name,
                KeptLists kept = {})
        : Coordinator(ShareFiles{home / (name + "_outbox.jnl"), home / (name + "_state.txt")},
                      settings, name, kept) {}
    // Takes the paths as given, for tests that copy a home or open one a second time.
    Coordinator(ShareFiles files, const ShareSettings& settings, const std::string& name,
                KeptLists kept = {})
        : files(std::move(files)), settings(settings), kept(kept) {
        // Called from the body, when every member is initialised: the engine's clock reads atomics
        // that are declared after the engine itself.
        Start(name);
    }
    // Acts as a start of the program on the files already there. It uses the settings and machine
    // id held in this struct at that moment, and leaves the lists, trace and notes as they were.
    void Start(const std::string& name) {
        // The clock captures this, so a Coordinator must stay at its address while its engine
        // lives. When an engine is still held, the new one is built before the assignment destroys
        // it; tests that need the old one gone first call Kill or reset.
        engine = std::make_unique<ShareEngine>(settings, files, ShareIdentity(name, machineId),
                                               [this] { return Now(); });
        // What Open reports goes into the same trace as later lines, so Said also finds messages
        // about damaged or copied files.
        for (const std::string& line : engine->Open(kept)) {
            trace.push_back(line);
        }
    }
    // Killed: no Close, only what each pass wrote.
    void Kill() { engine.reset(); }
    // fetch_add returns the value before the addition, so with tickMs at 1 successive readings add
    // 0, 1, 2 and so on to the real time. The parts are atomic because a worker thread may read
    // the clock too.
    uint64_t Now() {
        return SteadyMilliseconds() + shiftMs.load() + ticksMs.fetch_add(tickMs.load());
    }
    // One worker step and one window turn.
    void Step(int32_t waitMs = 10) {
        // Network first, so that what this step reads is applied in the same turn. What a test has
        // just published waits for the flush below and can go out with the next step at the
        // earliest.
        engine->RunNetworkStep(waitMs);
        // The loop keeps the whole temporary result alive while its notes are walked.
        for (const AppliedEntryNote& note : engine->ApplyRemote(lists, true).notes) {
            notes.push_back(note.computerName + " " + note.text);
        }
        engine->FlushOutbox();
        for (std::string& line : engine->TakeTraceLines()) {
            trace.push_back(std::move(line));
        }
    }
    // Searches everything said since the Coordinator was made, including before a restart.
    bool Said(const std::string& part) const {
        for (const std::string& line : trace) {
            if (line.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    // Counts lines, not occurrences: a line holding the part twice counts once.
    std::size_t Saying(const std::string& part) const {
        std::size_t n = 0;
        for (const std::string& line : trace) {
            n += line.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    ShareFiles files;
    // What the next Start hands to a new engine. ChangeSettings on the engine does not alter this
    // copy, so a test that restarts after such a change must set it as well.
    ShareSettings settings;
    // Says for each list whether its contents outlast a restart; it is given to Open at every
    // start.
    KeptLists kept;
    // Read in Start alone, so a changed id takes effect at the next start.
    std::string machineId = "machine-1";
    // Null between Kill and the next Start; Step must not be called then.
    std::unique_ptr<ShareEngine> engine;
    RecordingTarget lists;
    std::vector<std::string> trace;
    std::vector<std::string> notes;  // "COMPUTER text" of each entry applied
    // Moves this coordinator's clock alone, so one side can see advice run out while the others
    // stay in the present.
    std::atomic<uint64_t> shiftMs{0};
    // Each reading of the clock moves it on by tickMs (0: real time only), so that a
    // test can make an apply's slice run out after so many readings.
    std::atomic<uint64_t> ticksMs{0};
    std::atomic<uint64_t> tickMs{0};
};

// The tests share one server but not a group: SetUp makes a new group name for each, so the
// streams of one test are not seen by the next.
class ShareEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string whyNot;
        redis = TestRedis::FromEnvironment(whyNot);
        // Without a server the tests fail instead of being skipped, with the reason in the
        // message.
        ASSERT_TRUE(redis) << whyNot;
        // An earlier run may have ended while the server was down.
        ASSERT_TRUE(redis->Control("up"));
        static int counter = 0;
        // The counter separates the tests of one process, and the clock part separates one run
        // from another on a server that keeps its data. The result looks like
        // "engine-test-3-417250", without the spaces or colons that make a group name unusable.
        settings = ShareSettingsOn(*redis, "engine-test-" + std::to_string(++counter) + "-" +
                                               std::to_string(SteadyMilliseconds() % 1000000));
        settings.streamLength = 1000;
        // Kept at a minute so that a clock shift of 61 s is enough to outlive it.
        settings.adviceTtlSeconds = 60;
        // Short, so that steps against a stopped server do not use up the time StepUntil allows.
        settings.connectTimeoutMs = 500;
    }
    // Runs after a failed assertion as well, so a test that stopped the server does not leave it
    // down for the next one. redis is empty if SetUp found no server.
    void TearDown() override {
        if (redis) {
            redis->Control("up");
        }
    }

    // Steps every coordinator in turn until done() holds; false after 20 s.
    bool StepUntil(std::vector<Coordinator*> all, const std::function<bool()>& done) {
        // The time is checked between rounds, so a slow round may overrun it. Coordinators not in
        // the list stand still, which tests use to let one side publish while another is away.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            for (Coordinator* c : all) {
                c->Step();
            }
            if (done()) {
                return true;
            }
        }
        return false;
    }
    static bool Connected(const Coordinator& c) {
        return c.engine->Status().state == ShareLinkState::Connected;
    }
    // Asks the server directly and not through an engine. An error gives -1, which no real length
    // equals, and a stream that does not exist yet counts as 0.
    int64_t StreamLength(ShareStream stream) {
        const RedisResult r =
            redis->Admin({"XLEN", "harvex:" + settings.group +
                                      (stream == ShareStream::Adds ? ":adds" : ":advise")});
        return r.error ? -1 : r.reply.integer;
    }
    // The lines a RecordingTarget should hold after PublishAdds with the same arguments. The end
    // is not included: prefix "t" from 0 to 2 gives "add s t0|p|0" and "add s t1|p|1".
    static std::vector<std::string> Adds(const std::string& prefix, int from, int to) {
        std::vector<std::string> out;
        for (int i = from; i < to; ++i) {
            out.push_back("add s " + prefix + std::to_string(i) + "|p|" + std::to_string(i));
        }
        return out;
    }
    // This only queues the entries. They reach the server after a FlushOutbox and then a
    // RunNetworkStep, which Step does in its turns.
    static void PublishAdds(Coordinator& c, const std::string& prefix, int from, int to) {
        for (int i = from; i < to; ++i) {
            c.engine->PublishAdd(ListKind::Subject, prefix + std::to_string(i), "p", i);
        }
    }

    // Writes entry to its stream as another writer with the group's keys would.
    void Forge(const ShareEntry& entry) {
        // The "*" lets the server give the id, so the forged entry lands behind everything already
        // in the stream.
        RedisCommand command{"XADD",
                             "harvex:" + settings.group +
                                 (StreamOf(entry.kind) == ShareStream::Adds ? ":adds" : ":advise"),
                             "*"};
        // The fields come from the same encoder the engine's entries use, so a forged entry is
        // well formed and just its origin and sequence are odd.
        for (std::string& field : EntryFields(entry, settings.group)) {
            command.push_back(std::move(field));
        }
        // A failure here ends Forge and marks the test as failed, but does not stop the test body.
        ASSERT_FALSE(redis->Admin(command).error);
    }
    // Kind and list are left at their defaults, which the tests expect to arrive as an Add to the
    // subjects.
    static ShareEntry AddEntry(const std::string& origin, uint64_t sequence,
                               const std::string& text) {
        ShareEntry e;
        e.origin = origin;
        e.sequence = sequence;
        e.text = text;
        e.poster = "p";
        e.lines = 1;
        return e;
    }
    // Steps until done() holds, then a few more times, so that nothing else is on its way.
    bool Settle(std::vector<Coordinator*> all, const std::function<bool()>& done) {
        // Conditions such as "at least 10" hold as soon as the tenth line is there. The extra
        // rounds give a wrongly repeated or late entry the time to appear before the lists are
        // compared.
        if (!StepUntil(all, done)) {
            return false;
        }
        for (int i = 0; i < 10; ++i) {
            for (Coordinator* c : all) {
                c->Step();
            }
        }
        return true;
    }

    // Empty until SetUp has found the server.
    std::optional<TestRedis> redis;
    ShareSettings settings;
    // Holds the files of the test's coordinators. They are locals of the test body, so they are
    // gone before this folder is.
    TempDir home;
};

TEST_F(ShareEngineTest, EachCoordinatorAppliesTheOthersEntriesInStreamOrderAndNeverItsOwn) {
    Coordinator a(home, settings, "a");
    Coordinator b(home, settings, "b");
    ASSERT_NE(a.engine->Origin(), b.engine->Origin());
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return Connected(a) && Connected(b); }));

    // Texts that could be spoilt on the way: a long one, one with marks inside, and one with bytes
    // that are not valid UTF-8. They must arrive byte for byte.
    const std::string longText(255, 'L');
    const std::string marks = "x ## y";
    const std::string high = "caf\xe9 \x80\xff";
    a.engine->PublishAdd(ListKind::Subject, longText, "poster", 100);
    a.engine->PublishAdd(ListKind::File, marks, high, -1);
    b.engine->PublishAdd(ListKind::Subject, "from b", "pb", 5);
    a.engine->PublishRenew(ListKind::File, high, "n/a", 7);
    // Advice does not go to the lists. It is held in the engine and looked up by its texts, while
    // the number 77 is what ends it later.
    a.engine->PublishAdvise(ListKind::Subject, 77, "name", "subject", "from", 9);
    // b's own "from b" is absent although it is in the same stream, and so is the advice.
    const std::vector<std::string> wanted = {"add s " + longText + "|poster|100",
                                             "add f " + marks + "|" + high + "|-1",
                                             "renew f " + high + "|n/a|7"};
    ASSERT_TRUE(StepUntil({&a, &b}, [&] {
        return b.lists.seen.size() >= 3 && a.lists.seen.size() >= 1 &&
               b.engine->RemoteAdviceHeld() == 1;
    }));
    EXPECT_EQ(b.lists.seen, wanted);
    EXPECT_EQ(a.lists.seen, (std::vector<std::string>{"add s from b|pb|5"}));
    EXPECT_TRUE(b.engine->AdvisedRemotely(ListKind::Subject, "name", "subject", "from", 9));
    // The number of lines is part of the match: 8 in place of 9 finds nothing.
    EXPECT_FALSE(b.engine->AdvisedRemotely(ListKind::Subject, "name", "subject", "from", 8));
    EXPECT_FALSE(a.engine->AdvisedRemotely(ListKind::Subject, "name", "subject", "from", 9))
        << "its own advice is the local one";
    EXPECT_EQ(a.engine->Status().othersPublishedLately, 1u);
    EXPECT_EQ(a.engine->Status().outboxWaiting, 0u);
    EXPECT_EQ(ShareStatusLine(a.engine->Status()),
              "Sharing: connected, 1 other coordinator heard from lately");

    // The advice ends when its coordinator says so, and a newer one runs out by itself.
    a.engine->PublishAdviceEnd(ListKind::Subject, 77);
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return b.engine->RemoteAdviceHeld() == 0; }));
    a.engine->PublishAdvise(ListKind::File, 78, "n2", "s2", "f2", 1);
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return b.engine->RemoteAdviceHeld() == 1; }));
    EXPECT_TRUE(b.engine->AdvisedRemotely(ListKind::File, "n2", "s2", "f2", 1));
    // One second past the time to live, on b's clock alone.
    b.shiftMs = 61 * 1000;
    // Asked before b takes a step: advice that has run out must not match even while it is still
    // held. The Step that follows is what removes it.
    EXPECT_FALSE(b.engine->AdvisedRemotely(ListKind::File, "n2", "s2", "f2", 1));
    b.Step();
    EXPECT_EQ(b.engine->RemoteAdviceHeld(), 0u);
    EXPECT_EQ(b.lists.seen, wanted) << "nothing applied twice";
}

TEST_F(ShareEngineTest, MachinesAreLiveByTheServersTimeOfTheirEntriesAndUnknownKindsArePassedOver) {
    // A machine closed twenty minutes ago left an Add and an entry of a kind only a later
    // coordinator knows; a fresh coordinator catches up on both.
    const uint64_t old = WallMilliseconds() - 20 * 60 * 1000;
    const std::string gone = "GONE-0123456789abcdef";
    const std::string adds = "harvex:" + settings.group + ":adds";
    ASSERT_FALSE(redis
                     ->Admin({"XADD",
                              adds,
                              std::to_string(old) + "-0",
                              "v",
                              "1",
                              "g",
                              settings.group,
                              "o",
                              gone,
                              "s",
                              "1",
                              "k",
                              "add",
                              "l",
                              "s",
                              "t",
                              "old add",
                              "p",
                              "n/a",
                              "n",
                              "-1"})
                     .error);
    // The same time with -1 puts this entry right after the first. It has a kind and a field the
    // reader does not know, and must neither be applied nor counted as skipped.
    ASSERT_FALSE(
        redis
            ->Admin({"XADD", adds, std::to_string(old) + "-1", "v", "1", "g", settings.group, "o",
                     gone, "s", "2", "k", "rename", "l", "s", "t", "x", "to", "y"})
            .error);
    Coordinator a(home, settings, "OFFICE-2");
    Coordinator b(home, settings, "HOME");
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return Connected(a) && Connected(b); }));
    a.engine->PublishAdd(ListKind::Subject, "to forget", "p", 10);
    a.engine->PublishForget(ListKind::Subject, "to forget", "p", 10);
    // Three lines: the old Add, the new Add and its Forget. The renamed entry adds none.
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return b.lists.seen.size() >= 3; }));
    EXPECT_EQ(b.lists.seen,
              (std::vector<std::string>{"add s old add|n/a|-1", "add s to forget|p|10",
                                        "forget s to forget|p|10"}));
    // The name is the origin without its last part. OFFICE-2 has a hyphen of its own, so cutting
    // at the first hyphen would give OFFICE.
    EXPECT_EQ(b.notes, (std::vector<std::string>{"GONE old add", "OFFICE-2 to forget",
                                                 "OFFICE-2 to forget"}));
    EXPECT_FALSE(b.Said("skipped")) << "an unknown kind is no fault";
    EXPECT_EQ(b.engine->Status().skipped, 0u);

    // Only OFFICE-2 counts as heard from lately, though both were read just now.
    EXPECT_EQ(b.engine->Status().othersPublishedLately, 1u);
    EXPECT_EQ(ShareStatusLine(b.engine->Status()),
              "Sharing: connected, 1 other coordinator heard from lately");
    const MachinesView view = b.engine->Machines();
    EXPECT_EQ(view.own.origin, b.engine->Origin());
    // b has published nothing, yet its own row shows how far it has read.
    EXPECT_FALSE(view.own.lastAppliedId.empty());
    ASSERT_EQ(view.others.size(), 2u);
    EXPECT_EQ(view.others[0].computerName, "GONE");
    // The time comes from the entry's id, so it equals old exactly, although b read the entry
    // moments ago.
    EXPECT_EQ(view.others[0].lastPublishedMs, old);
    // The entry of the unknown kind was passed over and does not count as applied.
    EXPECT_EQ(view.others[0].applied, 1u);
    EXPECT_EQ(view.others[1].origin, a.engine->Origin());
    EXPECT_EQ(view.others[1].applied, 2u);
    // This is the test's present less one minute, which leaves room for a difference between the
    // server's clock and this one.
    EXPECT_GT(view.others[1].lastPublishedMs, old + 19 * 60 * 1000);
    const std::vector<std::string> rows =
        MachinesRows(view, WallMilliseconds(), ShareEngine::OthersLatelyMs);
    // Three rows come before the two for the other machines, which keep the order of view.others.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_NE(rows[3].find("GONE (" + gone + "): not live"), std::string::npos) << rows[3];
    EXPECT_NE(rows[4].find("OFFICE-2 (" + a.engine->Origin() + "): live"), std::string::npos)
        << rows[4];
}

TEST_F(ShareEngineTest, ACoordinatorCatchesUpFromWhereItStoppedAndAFreshOneFromTheStart) {
    Coordinator a(home, settings, "a");
    PublishAdds(a, "t", 0, 50);
    // b does not exist yet, so it can get these only by reading back.
    ASSERT_TRUE(StepUntil({&a}, [&] { return a.engine->Status().published == 50; }));

    Coordinator b(home, settings, "b");
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return b.lists.seen.size() >= 50; }));
    EXPECT_EQ(b.lists.seen, Adds("t", 0, 50));
    // Unlike after a Kill, the engine has its chance to save its position before it goes.
    ASSERT_FALSE(b.engine->Close());
    b.engine.reset();

    PublishAdds(a, "t", 50, 70);
    ASSERT_TRUE(StepUntil({&a}, [&] { return a.engine->Status().published == 70; }));
    // From here the list shows just what the second start applies; t0 at its head would mean b had
    // begun again from the start.
    b.lists.seen.clear();
    b.Start("b");
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return b.lists.seen.size() >= 20 && Connected(b); }));
    for (int i = 0; i < 20; ++i) {
        b.Step();
    }
    EXPECT_EQ(b.lists.seen, Adds("t", 50, 70)) << "only what came while it was away";
}

TEST_F(ShareEngineTest, ACoordinatorTrimmedPastReadsWhatTheStreamStillHolds) {
    // Set before the coordinators are made, as each takes a copy of the settings.
    settings.streamLength = 10;
    Coordinator a(home, settings, "a");
    Coordinator b(home, settings, "b");
    PublishAdds(a, "old", 0, 5);
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return b.lists.seen.size() == 5; }));
    ASSERT_FALSE(b.engine->Close());
    b.engine.reset();

    // In tens: no more than a stream holds wait in the outbox.
    for (int i = 0; i < 1000; i += 10) {
        PublishAdds(a, "new", i, i + 10);
        // Waiting for an empty outbox makes sure each ten is on the server before more are queued,
        // so none is dropped on a's side and the gap b meets comes from the stream being trimmed.
        ASSERT_TRUE(StepUntil({&a}, [&] { return a.engine->Status().outboxWaiting == 0; }));
    }
    EXPECT_EQ(a.engine->Status().published, 1005u);
    // The length is asked for and not taken to be 10, since Redis may trim in whole blocks and
    // leave more. The test needs just that some were cut.
    const int64_t held = StreamLength(ShareStream::Adds);
    ASSERT_LT(held, 1000) << "trimmed";
    b.lists.seen.clear();
    b.Start("b");
    ASSERT_TRUE(StepUntil({&a, &b}, [&] {
        return !b.lists.seen.empty() && b.lists.seen.back() == "add s new999|p|999";
    }));
    EXPECT_EQ(static_cast<int64_t>(b.lists.seen.size()), held);
    // The stream keeps the newest, so with 100 held b would get new900 to new999.
    EXPECT_EQ(b.lists.seen, Adds("new", static_cast<int>(1000 - held), 1000));
    EXPECT_TRUE(b.Said("trimmed past")) << testing::PrintToString(b.trace);
}

TEST_F(ShareEngineTest, AServerThatLostTheStreamsGetsThemAgainAndNothingIsAppliedTwice) {
    Coordinator a(home, settings, "a");
    Coordinator b(home, settings, "b");
    PublishAdds(a, "before", 0, 10);
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return b.lists.seen.size() == 10; }));

    // Restarted without its data; Adds go on meanwhile, on both sides.
    ASSERT_TRUE(redis->Control("restart drop"));
    PublishAdds(a, "after", 0, 5);
    b.engine->PublishAdd(ListKind::Subject, "b after", "p", 1);
    // Both links must be up again and a's outbox empty, or the check could pass before the lost
    // entries were sent again.
    ASSERT_TRUE(StepUntil({&a, &b}, [&] {
        return b.lists.seen.size() >= 15 && a.lists.seen.size() >= 1 && Connected(a) &&
               Connected(b) && a.engine->Status().outboxWaiting == 0;
    }));
    for (int i = 0; i < 20; ++i) {
        a.Step();
        b.Step();
    }
    // b has the first ten from before the restart. They return to the stream when a publishes them
    // again and must not be applied a second time; b's own entry does not belong here.
    std::vector<std::string> wanted = Adds("before", 0, 10);
    const std::vector<std::string> after = Adds("after", 0, 5);
    wanted.insert(wanted.end(), after.begin(), after.end());
    EXPECT_EQ(b.lists.seen, wanted);
    EXPECT_EQ(a.lists.seen, (std::vector<std::string>{"add s b after|p|1"}));
    EXPECT_TRUE(a.Said("lost the group's streams")) << testing::PrintToString(a.trace);
    EXPECT_TRUE(a.Said(" went (")) << "the trace says when the link goes";
    // One line from the first connection and at least one from after the restart.
    EXPECT_GE(a.Saying("Sharing: connected to"), 2u) << "and when it comes back";

    // A coordinator that comes later finds everything again: the others published what
    // the server had lost.
    Coordinator c(home, settings, "c");
    // Ten before the loss, five after it, and the one from b. c never saw the first stream, so the
    // ten can only have come from a's second sending.
    ASSERT_TRUE(StepUntil({&a, &b, &c}, [&] { return c.lists.seen.size() >= 16; }));
    for (int i = 0; i < 10; ++i) {
        c.Step();
    }
    EXPECT_EQ(c.lists.seen.size(), 16u) << testing::PrintToString(c.lists.seen);

    // Restarted with its data: nothing to publish again, nothing doubled.
    ASSERT_TRUE(redis->Control("restart keep"));
    // Measured after the restart and before the new Adds, so that anything published again would
    // make the stream longer than the three entries checked below.
    const int64_t length = StreamLength(ShareStream::Adds);
    PublishAdds(a, "kept", 0, 3);
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return b.lists.seen.size() >= 18 && Connected(a); }));
    for (int i = 0; i < 10; ++i) {
        a.Step();
        b.Step();
    }
    EXPECT_EQ(b.lists.seen.size(), 18u);
    EXPECT_EQ(StreamLength(ShareStream::Adds), length + 3);
}

TEST_F(ShareEngineTest, TheOutboxKeepsWhatWaitsAcrossAKillAndNothingIsAppliedTwice) {
    // The server away: Adds wait in the outbox.
    ASSERT_TRUE(redis->Control("down"));
    auto a = std::make_unique<Coordinator>(home, settings, "a");
    // The engine has never connected at this point; publishing has to work without a link.
    PublishAdds(*a, "w", 0, 20);
    for (int i = 0; i < 5; ++i) {
        a->Step();
    }
    ShareStatus status = a->engine->Status();
    EXPECT_EQ(status.state, ShareLinkState::Connecting);
    EXPECT_EQ(status.outboxWaiting, 20u);
    // rfind from position 0 can match at the start alone, so this checks how the line begins and
    // leaves its end open.
    EXPECT_EQ(ShareStatusLine(status).rfind("Sharing: waiting for the server (20 entries in the "
                                            "outbox)",
                                            0),
              0u)
        << ShareStatusLine(status);
    // Five steps went by, so a message for every failed try would give more than one line.
    EXPECT_EQ(a->Saying("cannot reach"), 1u) << "said once per outage";
    // Killed: no Close, only what each pass flushed.
    a->engine.reset();
    a->Start("a");
    // The 20 come from the outbox file, which the flush in each Step had written.
    EXPECT_EQ(a->engine->Status().outboxWaiting, 20u);

    ASSERT_TRUE(redis->Control("up"));
    Coordinator b(home, settings, "b");
    ASSERT_TRUE(StepUntil({a.get(), &b}, [&] { return b.lists.seen.size() >= 20; }));
    EXPECT_EQ(b.lists.seen, Adds("w", 0, 20));
    EXPECT_EQ(StreamLength(ShareStream::Adds), 20);

    // Killed after the server took more but before the outbox learnt it: its own entries
    // read back prove nothing (a server that fails over may lose them), so the restart
    // sends them again, and the other side skips them as repeats.
    const uint64_t publishedBefore = a->engine->Status().published;
    PublishAdds(*a, "x", 0, 10);
    // Without this flush the network steps would send nothing, since an entry goes out only once
    // it is written.
    a->engine->FlushOutbox();
    // Network steps only: the window's turn, which writes what the server took, never
    // comes before the kill.
    for (int i = 0; i < 200 && a->engine->Status().published < publishedBefore + 10; ++i) {
        a->engine->RunNetworkStep(10);
    }
    ASSERT_EQ(a->engine->Status().published, publishedBefore + 10);
    a->engine.reset();
    a->Start("a");
    ASSERT_TRUE(StepUntil({a.get(), &b}, [&] {
        return b.lists.seen.size() >= 30 && a->engine->Status().outboxWaiting == 0;
    }));
    for (int i = 0; i < 10; ++i) {
        a->Step();
        b.Step();
    }
    // 20 of the first kind, then the ten sent before the kill and the same ten sent again: the
    // stream holds 40 though b applies 30.
    EXPECT_EQ(StreamLength(ShareStream::Adds), 40);
    // Counted by the new engine alone: the ten it sent again, and none of the first twenty, whose
    // sending the outbox had already recorded.
    EXPECT_EQ(a->engine->Status().published, 10u);
    std::vector<std::string> wanted = Adds("w", 0, 20);
    const std::vector<std::string> later = Adds("x", 0, 10);
    wanted.insert(wanted.end(), later.begin(), later.end());
    EXPECT_EQ(b.lists.seen, wanted);
}

TEST_F(ShareEngineTest, AWrongPasswordOrARefusedCommandIsSaidOnceAndTriedAgainWithNewSettings) {
    ShareSettings wrong = settings;
    wrong.password += "x";
    Coordinator a(home, wrong, "a");
    a.engine->PublishAdd(ListKind::Subject, "waits", "p", 1);
    // Enough steps for a link that kept trying to repeat itself; the refusal must appear in the
    // trace once.
    for (int i = 0; i < 20; ++i) {
        a.Step();
    }
    ShareStatus status = a.engine->Status();
    EXPECT_EQ(status.state, ShareLinkState::Refused);
    EXPECT_NE(status.problem.find("the password is wrong"), std::string::npos) << status.problem;
    EXPECT_EQ(a.Saying("stopped"), 1u) << testing::PrintToString(a.trace);
    // The trace may be shown to users or saved, so the password must not be in it, not even a
    // wrong one.
    for (const std::string& line : a.trace) {
        EXPECT_EQ(line.find(wrong.password), std::string::npos) << line;
    }
    EXPECT_EQ(ShareStatusLine(status).rfind("Sharing: stopped: ", 0), 0u);

    // A user who may read but not write: XADD is refused.
    ShareSettings reader = settings;
    reader.user = "reader";
    reader.password = redis->Password("reader");
    a.engine->ChangeSettings(reader);
    // The state is already Refused from the wrong password, so the wait has to look at the problem
    // text as well to know that the new settings were tried.
    ASSERT_TRUE(StepUntil({&a}, [&] {
        return a.engine->Status().state == ShareLinkState::Refused &&
               a.engine->Status().problem.find("lacks the command xadd") != std::string::npos;
    })) << a.engine->Status().problem;
    // The refused entry stays in the outbox, and is what b receives once the settings are right.
    EXPECT_EQ(a.engine->Status().outboxWaiting, 1u);

    a.engine->ChangeSettings(settings);
    Coordinator b(home, settings, "b");
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return b.lists.seen.size() == 1; }));
    EXPECT_EQ(a.engine->Status().state, ShareLinkState::Connected);

    // Settings that cannot work stop it too.
    ShareSettings bad = settings;
    bad.group = "no spaces";
    a.engine->ChangeSettings(bad);
    // One step is enough, because settings that cannot work are found out without waiting for the
    // server.
    a.Step();
    EXPECT_EQ(a.engine->Status().state, ShareLinkState::Unusable);
}

TEST_F(ShareEngineTest, WorkerThreadsPublishAndReadWhileTheWindowThreadsApply) {
    Coordinator a(home, settings, "a");
    Coordinator b(home, settings, "b");
    std::atomic<bool> stop{false};
    // The division of work the engine is built for: the worker thread runs network steps and
    // nothing else, while this thread publishes, applies and flushes.
    auto worker = [&stop](ShareEngine& engine) {
        while (!stop) {
            engine.RunNetworkStep(10);
        }
    };
    // std::thread copies its arguments, so the engine is passed through std::ref.
    std::thread workerA(worker, std::ref(*a.engine));
    std::thread workerB(worker, std::ref(*b.engine));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int published = 0;
    // The list can be read without a lock because ApplyRemote fills it on this same thread.
    while (std::chrono::steady_clock::now() < deadline && b.lists.seen.size() < 500) {
        // Twenty batches of 25 are mixed with the applying, so publishing and reading overlap.
        if (published < 500) {
            PublishAdds(a, "t", published, published + 25);
            published += 25;
        }
        a.engine->ApplyRemote(a.lists);
        a.engine->FlushOutbox();
        b.engine->ApplyRemote(b.lists);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Set before StopNetwork, so that a worker which comes out of its step sees it and does not
    // begin another. Both threads must be joined before the coordinators, and the engines the
    // threads refer to, are destroyed.
    stop = true;
    a.engine->StopNetwork();
    b.engine->StopNetwork();
    workerA.join();
    workerB.join();
    // Comparing the whole list checks the order too, not just that 500 arrived.
    EXPECT_EQ(b.lists.seen, Adds("t", 0, 500));
    EXPECT_TRUE(a.lists.seen.empty());
}

TEST_F(ShareEngineTest, TryingALinkSaysWhetherItWorksAndWhyNot) {
    // The second call runs only when the check fails, to give the message its text.
    EXPECT_EQ(ProbeShare(settings).outcome, ShareProbeOutcome::Works) << ProbeShare(settings).text;
    EXPECT_EQ(StreamLength(ShareStream::Adds), 0) << "the try writes nothing";

    ShareSettings wrong = settings;
    wrong.password = "not it";
    ShareProbeResult result = ProbeShare(wrong);
    EXPECT_EQ(result.outcome, ShareProbeOutcome::Refused) << result.text;
    // The answer must not repeat the password that was tried.
    EXPECT_EQ(result.text.find("not it"), std::string::npos);

    ShareSettings reader = settings;
    reader.user = "reader";
    reader.password = redis->Password("reader");
    result = ProbeShare(reader);
    // A user with read rights alone must not be told that the link works, although the try leaves
    // no entry behind.
    EXPECT_EQ(result.outcome, ShareProbeOutcome::Refused) << result.text;
    EXPECT_NE(result.text.find("NOPERM"), std::string::npos) << result.text;

    ShareSettings closed = settings;
    ASSERT_TRUE(redis->Control("down"));
    result = ProbeShare(closed);
    EXPECT_EQ(result.outcome, ShareProbeOutcome::Unreachable) << result.text;
    // Up again before the last two cases, so that Unusable there comes from the settings and not
    // from a server that is away.
    ASSERT_TRUE(redis->Control("up"));

    ShareSettings unusable = settings;
    unusable.host.clear();
    EXPECT_EQ(ProbeShare(unusable).outcome, ShareProbeOutcome::Unusable);
    unusable = settings;
    // Keys are built as harvex:GROUP:adds, so a colon inside the group would blur where its name
    // ends.
    unusable.group = "a:b";
    EXPECT_EQ(ProbeShare(unusable).outcome, ShareProbeOutcome::Unusable);
}

TEST_F(ShareEngineTest, NoForgedEntrySilencesAnOriginOrMovesOurOwnCounter) {
    Coordinator a(home, settings, "a");
    Coordinator b(home, settings, "b");
    PublishAdds(a, "t", 0, 5);
    b.engine->PublishAdd(ListKind::Subject, "b0", "p", 0);
    // b now knows a's origin at its fifth entry and a knows b's at its first; the forged sequences
    // below are measured against these.
    ASSERT_TRUE(
        StepUntil({&a, &b}, [&] { return b.lists.seen.size() == 5 && a.lists.seen.size() == 1; }));

    // Under a's origin: far ahead of it, and the largest sequence the decoder reads. b
    // skips both and goes on taking a's entries; a finds entries under its id that it
    // never sent, so it takes another id (see below for b).
    const std::string aOrigin = a.engine->Origin();
    Forge(AddEntry(aOrigin, 100005, "jump"));
    Forge(AddEntry(aOrigin, MaxShareSequence, "largest"));
    PublishAdds(a, "t", 5, 10);
    ASSERT_TRUE(Settle({&a, &b}, [&] { return b.lists.seen.size() >= 10; }));
    EXPECT_EQ(b.lists.seen, Adds("t", 0, 10)) << "a's own entries still arrive";
    EXPECT_EQ(b.engine->Status().outOfBounds, 2u);
    const std::string line = ShareStatusLine(b.engine->Status());
    // Two entries were skipped, but the status gets a single extra line for them.
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << "said once: " << line;
    // The line has to name the origin concerned.
    EXPECT_NE(line.find(aOrigin), std::string::npos) << line;

    // Under b's own origin, with a sequence b never gave out: b takes a new id, says so,
    // and its counter stays where it was; a skips the forged entry as out of bounds.
    const std::string bOrigin = b.engine->Origin();
    Forge(AddEntry(bOrigin, MaxShareSequence, "mine?"));
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return b.engine->Origin() != bOrigin; }));
    EXPECT_NE(ShareStatusLine(b.engine->Status()).find(bOrigin), std::string::npos);
    EXPECT_TRUE(b.Said("this one shares as " + b.engine->Origin())) << PrintToString(b.trace);
    b.engine->PublishAdd(ListKind::Subject, "from b", "p", 1);
    ASSERT_TRUE(Settle({&a, &b}, [&] { return a.lists.seen.size() >= 2; }));
    EXPECT_EQ(a.lists.seen, (std::vector<std::string>{"add s b0|p|0", "add s from b|p|1"}))
        << "nothing forged, under a's former id either";
    // Closed so that the state file holds b's final counters; the forged sequence must not have
    // become b's next number.
    ASSERT_FALSE(b.engine->Close());
    for (const std::string& stateLine : FileLines(b.files.statePath)) {
        EXPECT_EQ(stateLine.find("next adds 92233"), std::string::npos) << stateLine;
    }
}

TEST_F(ShareEngineTest, AJumpThatTheNextEntryFollowsOnFromIsTaken) {
    // A coordinator whose outbox dropped many while the server was away comes back far
    // ahead: the first entry past the bound is skipped, the one right after it is taken.
    Coordinator b(home, settings, "b");
    // Gives b a starting point for this origin; a jump is measured from the last entry taken.
    Forge(AddEntry("far-away", 1, "first"));
    ASSERT_TRUE(StepUntil({&b}, [&] { return b.lists.seen.size() == 1; }));
    Forge(AddEntry("far-away", 1000000, "skipped"));
    // Taken because it is exactly one above the entry just skipped. The skipped one is not fetched
    // afterwards: it is missing from the list and counts once as out of bounds. Two forged entries
    // that do not follow each other would both be skipped.
    Forge(AddEntry("far-away", 1000001, "taken"));
    Forge(AddEntry("far-away", 1000002, "and on"));
    ASSERT_TRUE(Settle({&b}, [&] { return b.lists.seen.size() >= 3; }));
    EXPECT_EQ(b.lists.seen,
              (std::vector<std::string>{"add s first|p|1", "add s taken|p|1", "add s and on|p|1"}));
    EXPECT_EQ(b.engine->Status().outOfBounds, 1u);
}

TEST_F(ShareEngineTest, AnOutboxLostOrDamagedGoesOnAboveEverySequenceSent) {
    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "lost");
        // A new group for each turn of the loop, and other names for the files, so the second case
        // starts from nothing.
        settings.group += "x";
        Coordinator a(home, settings, damaged ? "ad" : "al");
        Coordinator b(home, settings, damaged ? "bd" : "bl");
        PublishAdds(a, "t", 0, 30);
        ASSERT_TRUE(StepUntil({&a, &b}, [&] { return b.lists.seen.size() == 30; }));
        // The state file stays; it is what lets a go on from the right number without its outbox.
        a.Kill();
        if (damaged) {
            std::string bytes = ReadAll(a.files.outboxPath);
            ASSERT_GT(bytes.size(), 100u);
            // An exclusive or with a value other than 0 is sure to change the byte, and the middle
            // of the file leaves good records before it.
            bytes[bytes.size() / 2] ^= 0x55;
            WriteAll(a.files.outboxPath, bytes);
        } else {
            // Also proves that the outbox file was there to lose.
            ASSERT_EQ(std::remove(a.files.outboxPath.c_str()), 0);
        }
        a.Start(damaged ? "ad" : "al");
        if (damaged) {
            EXPECT_TRUE(a.Said("is damaged past byte")) << PrintToString(a.trace);
            EXPECT_FALSE(ReadAll(a.files.outboxPath + ".damaged").empty()) << "kept aside";
        }
        PublishAdds(a, "u", 0, 5);
        ASSERT_TRUE(Settle({&a, &b}, [&] { return b.lists.seen.size() >= 35; }));
        std::vector<std::string> wanted = Adds("t", 0, 30);
        const std::vector<std::string> later = Adds("u", 0, 5);
        wanted.insert(wanted.end(), later.begin(), later.end());
        // Had a begun again at its first number, b would have taken u0 to u4 for entries it
        // already had and skipped them.
        EXPECT_EQ(b.lists.seen, wanted) << "none skipped as old, none twice";
    }
}

TEST_F(ShareEngineTest, NothingGoesOutBeforeItIsWrittenAndNoNumberTwiceAfterAKill) {
    Coordinator a(home, settings, "a");
    Coordinator b(home, settings, "b");
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return Connected(a) && Connected(b); }));
    a.engine->RunNetworkStep(0);  // saves what its window last asked, before these come
    PublishAdds(a, "t", 0, 10);
    // Network steps only: the outbox has not written them yet, so none may go out.
    for (int i = 0; i < 20; ++i) {
        a.engine->RunNetworkStep(5);
    }
    EXPECT_EQ(StreamLength(ShareStream::Adds), 0);
    ASSERT_FALSE(a.engine->FlushOutbox());
    for (int i = 0; i < 200 && a.engine->Status().published < 10; ++i) {
        a.engine->RunNetworkStep(5);
    }
    ASSERT_EQ(a.engine->Status().published, 10u);
    // b steps alone: a turn of a's window here would save its state and spoil the case tested
    // next.
    ASSERT_TRUE(StepUntil({&b}, [&] { return b.lists.seen.size() == 10; }));

    // Killed before its window took another turn (no state saved since these were
    // given their numbers), and the outbox lost: it goes on above what it sent, under its
    // own id (its entries in the stream are below its numbers, so none looks like
    // another coordinator's), and b takes what comes next.
    const std::string origin = a.engine->Origin();
    a.Kill();
    ASSERT_EQ(std::remove(a.files.outboxPath.c_str()), 0);
    a.Start("a");
    PublishAdds(a, "u", 0, 3);
    ASSERT_TRUE(Settle({&a, &b}, [&] { return b.lists.seen.size() >= 13; }));
    std::vector<std::string> wanted = Adds("t", 0, 10);
    const std::vector<std::string> later = Adds("u", 0, 3);
    wanted.insert(wanted.end(), later.begin(), later.end());
    EXPECT_EQ(b.lists.seen, wanted);
    // An entry in the stream above a's own counter would have made it take another id, as a forged
    // one does.
    EXPECT_EQ(a.engine->Origin(), origin) << PrintToString(a.trace);
}

TEST_F(ShareEngineTest, AKillRightAfterAnApplyDoesNotApplyItAgain) {
    Coordinator a(home, settings, "a");
    Coordinator b(home, settings, "b");
    PublishAdds(a, "t", 0, 10);
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return b.lists.seen.size() == 10; }));
    b.engine->RunNetworkStep(0);  // the network part's next step saves what was applied
    b.Kill();
    b.lists.seen.clear();
    b.Start("b");
    // Gives the test something to wait for. If u0 arrives and no t line stands before it, the
    // position was saved in time.
    PublishAdds(a, "u", 0, 1);
    ASSERT_TRUE(Settle({&a, &b}, [&] { return !b.lists.seen.empty(); }));
    EXPECT_EQ(b.lists.seen, Adds("u", 0, 1));
}

TEST_F(ShareEngineTest, AGroupChangeReadsTheNewGroupFromItsOwnStart) {
    ShareSettings other = settings;
    other.group += "-other";
    Coordinator e(home, other, "e");
    PublishAdds(e, "g2-", 0, 3);
    // These are on the server before the first group has entries, so their ids are lower than
    // those b reads next. A position carried over from the first group would step over them.
    ASSERT_TRUE(StepUntil({&e}, [&] { return e.engine->Status().published == 3; }));
    // Read later than e's entries in the first group, so its positions are past them.
    Coordinator a(home, settings, "a");
    Coordinator b(home, settings, "b");
    PublishAdds(a, "g1-", 0, 3);
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return b.lists.seen.size() == 3; }));

    // Changed, and killed right after its first step in the new group (and the network
    // part's next one, which saves what the window applied).
    b.engine->ChangeSettings(other);
    // Start reads this copy; without it the restart would go back to the first group.
    b.settings = other;
    b.Step();
    b.engine->RunNetworkStep(0);
    b.Kill();
    b.Start("b");
    // The list is not cleared at the kill, so six lines means each entry was applied once over
    // both lives of the engine.
    ASSERT_TRUE(Settle({&b, &e}, [&] { return b.lists.seen.size() >= 6; }));
    std::vector<std::string> wanted = Adds("g1-", 0, 3);
    const std::vector<std::string> second = Adds("g2-", 0, 3);
    wanted.insert(wanted.end(), second.begin(), second.end());
    EXPECT_EQ(b.lists.seen, wanted);
}

TEST_F(ShareEngineTest, ACopiedHomeSharesAsAnotherOrigin) {
    Coordinator a(home, settings, "a");
    Coordinator b(home, settings, "b");
    PublishAdds(a, "a", 0, 3);
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return b.lists.seen.size() == 3; }));
    // Brings both files up to date before they are copied.
    ASSERT_FALSE(a.engine->Close());

    // The whole home copied: to another folder, or to another machine (a copied prefix).
    TempDir elsewhere;
    const ShareFiles copied{elsewhere / "outbox.jnl", elsewhere / "state.txt"};
    WriteAll(copied.outboxPath, ReadAll(a.files.outboxPath));
    WriteAll(copied.statePath, ReadAll(a.files.statePath));
    // Name and machine id are the same as a's, so the place of the files is the one difference.
    Coordinator moved(copied, settings, "a");
    EXPECT_NE(moved.engine->Origin(), a.engine->Origin());
    // Opened on a's own files to show that starting again does not change the origin by itself. It
    // is killed at once, so it takes no further part.
    Coordinator same(a.files, settings, "a");
    EXPECT_EQ(same.engine->Origin(), a.engine->Origin()) << "where it was made, it stays";
    same.Kill();
    EXPECT_TRUE(moved.Said("copied or moved")) << PrintToString(moved.trace);
    EXPECT_NE(ShareStatusLine(moved.engine->Status()).find("copied or moved"), std::string::npos);
    // The same folder on another machine: the machine's id differs alone.
    const std::string origin = a.engine->Origin();
    a.engine.reset();
    // The constructor has already started the engine with the default id, so the new id needs a
    // Kill and another Start to be used.
    Coordinator clone(a.files, settings, "a");
    clone.machineId = "machine-2";
    clone.Kill();
    clone.Start("a");
    EXPECT_NE(clone.engine->Origin(), origin);
    EXPECT_NE(clone.engine->Origin(), moved.engine->Origin());

    moved.engine->PublishAdd(ListKind::Subject, "moved", "p", 1);
    clone.engine->PublishAdd(ListKind::Subject, "clone", "p", 1);
    // Both copies hold a's counter. Under a shared origin their entries would bear the same
    // number, and b would drop one as a repeat.
    ASSERT_TRUE(Settle({&moved, &clone, &b}, [&] { return b.lists.seen.size() >= 5; }));
    EXPECT_EQ(b.lists.seen.size(), 5u) << PrintToString(b.lists.seen);
}

TEST_F(ShareEngineTest, TwoCoordinatorsOnOneOriginFindOutAndPartWays) {
    // A home copied by a version that did not tie the origin to its place: both start
    // with one id and one counter, and each finds the other's entries under it.
    Coordinator a(home, settings, "a");
    ASSERT_FALSE(a.engine->Close());
    std::string state = ReadAll(a.files.statePath);
    const std::size_t place = state.find("place ");
    ASSERT_NE(place, std::string::npos);
    // Takes out the line from "place " up to and including its newline: from 40 with the newline
    // at 70, that is 31 characters. Without a newline the sum wraps round to a huge count, and
    // erase then stops at the end of the string.
    state.erase(place, state.find('\n', place) + 1 - place);
    const ShareFiles copied{home / "c_outbox.jnl", home / "c_state.txt"};
    // The state alone is copied, so c starts with a's origin and counters but without an outbox.
    WriteAll(copied.statePath, state);
    Coordinator c(copied, settings, "c");
    a.Start("a");
    ASSERT_EQ(c.engine->Origin(), a.engine->Origin());
    const std::string shared = a.engine->Origin();
    Coordinator b(home, settings, "b");
    a.engine->PublishAdd(ListKind::Subject, "from a", "p", 1);
    c.engine->PublishAdd(ListKind::Subject, "from c", "p", 1);
    // Either of them may notice first, so the test accepts a change in one.
    ASSERT_TRUE(StepUntil({&a, &b, &c}, [&] {
        return a.engine->Origin() != shared || c.engine->Origin() != shared;
    }));
    ASSERT_TRUE(Settle({&a, &b, &c}, [&] {
        return a.engine->Origin() != c.engine->Origin() && a.engine->Status().outboxWaiting == 0;
    }));
    EXPECT_TRUE(a.Said(shared) || c.Said(shared));
    // What happened to the two entries sent under the shared origin is left open; the check begins
    // once the origins differ.
    b.lists.seen.clear();
    a.engine->PublishAdd(ListKind::Subject, "a again", "p", 2);
    c.engine->PublishAdd(ListKind::Subject, "c again", "p", 2);
    ASSERT_TRUE(Settle({&a, &b, &c}, [&] { return b.lists.seen.size() >= 2; }));
    std::vector<std::string> seen = b.lists.seen;
    // Which of the two reaches the stream first is not what is tested, so the order is taken out.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"add s a again|p|2", "add s c again|p|2"}));
}

TEST_F(ShareEngineTest, AListNotKeptGetsAgainAtEachStartWhatTheStreamHolds) {
    Coordinator a(home, settings, "a");
    // The first flag is for the subjects and the second for the files: b's subjects do not outlast
    // a restart, its files do.
    Coordinator b(home, settings, "b", KeptLists{false, true});
    PublishAdds(a, "t", 0, 3);
    a.engine->PublishAdd(ListKind::File, "file", "p", -1);
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return b.lists.seen.size() == 4; }));
    // Done twice, to show that the first restart did not save a position that keeps the second
    // from reading again.
    for (int restart = 0; restart < 2; ++restart) {
        ASSERT_FALSE(b.engine->Close());
        b.lists.seen.clear();
        b.Start("b");
        // Three subjects are expected; the further rounds of Settle would bring up the file entry
        // if it were applied again too.
        ASSERT_TRUE(Settle({&a, &b}, [&] { return b.lists.seen.size() >= 3; }));
        EXPECT_EQ(b.lists.seen, Adds("t", 0, 3)) << "the subjects again, the kept files not";
    }
    PublishAdds(a, "u", 0, 1);
    ASSERT_TRUE(Settle({&a, &b}, [&] { return b.lists.seen.size() >= 4; }));
    EXPECT_EQ(b.lists.seen.back(), "add s u0|p|0");
    // The three read again and the new one: reading back does not disturb what arrives live.
    EXPECT_EQ(b.lists.seen.size(), 4u);
}

TEST_F(ShareEngineTest, AStreamDeletedWhileTheEpochStaysIsPublishedAgain) {
    Coordinator a(home, settings, "a");
    Coordinator b(home, settings, "b");
    PublishAdds(a, "t", 0, 5);
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return b.lists.seen.size() == 5; }));
    // Removes one stream and leaves the group's other keys, so the loss cannot be told from the
    // epoch.
    ASSERT_FALSE(redis->Admin({"DEL", "harvex:" + settings.group + ":adds"}).error);
    a.shiftMs = 60 * 1000;  // past the next look at the server's streams
    // The length comes back to exactly 5: a sends its own entries once, and b has none of its own
    // to send.
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return StreamLength(ShareStream::Adds) == 5; }));
    EXPECT_TRUE(a.Said("reading the streams from their start")) << PrintToString(a.trace);
    Coordinator c(home, settings, "c");
    // A newcomer shows that the entries are back in full and in order, not just in number.
    ASSERT_TRUE(Settle({&a, &b, &c}, [&] { return c.lists.seen.size() >= 5; }));
    EXPECT_EQ(c.lists.seen, Adds("t", 0, 5));
    EXPECT_EQ(b.lists.seen, Adds("t", 0, 5)) << "nothing twice";
}

TEST_F(ShareEngineTest, AGroupNameOfMoreThan64CharactersIsRefused) {
    ShareSettings longer = settings;
    longer.group = std::string(65, 'g');
    Coordinator a(home, longer, "a");
    a.Step();
    EXPECT_EQ(a.engine->Status().state, ShareLinkState::Unusable);
    // 64 characters are left, so the two halves of the test stand on either side of the limit.
    longer.group.pop_back();
    a.engine->ChangeSettings(longer);
    ASSERT_TRUE(StepUntil({&a}, [&] { return Connected(a); }));
}

TEST_F(ShareEngineTest, AnAdviceFloodIsAppliedInSlicesAndLookedUpByIndex) {
    // More than the 3000 published, so the stream is not trimmed before b has read it.
    settings.streamLength = 5000;
    Coordinator a(home, settings, "a");
    Coordinator b(home, settings, "b");
    constexpr uint32_t Count = 3000;
    for (uint32_t i = 0; i < Count; ++i) {
        // The number runs from 1 and the lines from 0, so "name2999" goes with 2999 lines in the
        // lookups at the end.
        a.engine->PublishAdvise(ListKind::Subject, i + 1, "name" + std::to_string(i), "s", "f", i);
    }
    // a steps alone; b has not read anything yet.
    ASSERT_TRUE(StepUntil({&a}, [&] { return a.engine->Status().outboxWaiting == 0; }));
    // b reads all of it before it applies any; then each reading of its clock is a
    // millisecond, so that a slice ends after its first few readings.
    for (int i = 0; i < 200; ++i) {
        b.engine->RunNetworkStep(10);
    }
    b.tickMs = 1;
    const ShareApplyResult first = b.engine->ApplyRemote(b.lists);
    // More work remains after the first call, so one turn of the window does not have to take the
    // whole flood.
    EXPECT_TRUE(first.more);
    EXPECT_GT(first.applied, 0u);
    // With the clock moving a millisecond at each reading, a slice is over after about
    // ApplySliceMs readings. The bound thus means that no more than 64 entries pass between two
    // readings.
    EXPECT_LE(first.applied, 64u * ShareEngine::ApplySliceMs);
    std::size_t slices = 1;
    // The first call is already counted, and the limit of 1000 ends the loop if more stayed true
    // for ever.
    for (ShareApplyResult r = first; r.more && slices < 1000; ++slices) {
        r = b.engine->ApplyRemote(b.lists);
    }
    EXPECT_EQ(b.engine->RemoteAdviceHeld(), Count);
    EXPECT_GE(slices, Count / (64 * ShareEngine::ApplySliceMs));
    // The lookups below run on real time again, so their readings do not move the advice towards
    // its end.
    b.tickMs = 0;
    EXPECT_TRUE(b.engine->AdvisedRemotely(ListKind::Subject, "name2999", "s", "f", 2999));
    EXPECT_FALSE(b.engine->AdvisedRemotely(ListKind::Subject, "name2999", "s", "f", 2998));
}

}  // namespace
