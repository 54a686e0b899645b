// The outbox, the state file and the remote advice: the parts of sharing that keep
// things, without a server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "share/remote_advice.h"
#include "share/share_outbox.h"
#include "share/share_state.h"
#include "tests/support/temp_dir.h"

namespace {

// Drives ShareOutbox, ShareState and RemoteAdvice directly, with a temporary folder as the only
// storage and times passed in as plain numbers. The outbox numbers entries on Append and turns
// each change into records; TakeNewRecords or StateRecords hands these out, and Reread replays
// them into a new outbox to stand for a restart. The state goes through SaveState and LoadState
// instead. Entries made here share the origin "me" and process 1, so a test changes just the
// fields it is about.
ShareEntry Entry(ShareEntryKind kind, const std::string& text) {
    ShareEntry e;
    e.kind = kind;
    e.origin = "me";
    e.text = text;
    e.processId = 1;
    return e;
}

// Joins text and sequence, as in "b#2", so that one comparison checks content, order and numbering
// together.
std::vector<std::string> Texts(const std::vector<ShareEntry>& entries) {
    std::vector<std::string> out;
    for (const ShareEntry& e : entries) {
        out.push_back(e.text + "#" + std::to_string(e.sequence));
    }
    return out;
}

// A new outbox from records, as a restart reads them.
ShareOutbox Reread(const std::vector<std::string>& records, std::size_t limit) {
    ShareOutbox back(limit);
    for (const std::string& r : records) {
        // The result is not looked at: a record that Replay turns down shows up as an entry
        // missing from the checks.
        back.Replay(r);
    }
    return back;
}

TEST(ShareOutbox, EntriesWaitInOrderUntilTakenAndARestartFindsThemSo) {
    ShareOutbox outbox(3);
    std::vector<std::string> journal;
    for (const char* text : {"a", "b", "c", "d"}) {
        ShareEntry e = Entry(ShareEntryKind::Add, text);
        // Append writes the sequence into the entry it is given, here 1 to 4, so a named entry is
        // passed and not a temporary.
        outbox.Append(e);
    }
    ShareEntry advise = Entry(ShareEntryKind::Advise, "adv");
    outbox.Append(advise);
    EXPECT_EQ(advise.sequence, 1u) << "each stream counts on its own";
    // Four waited where three may: the oldest went, counted.
    EXPECT_EQ(Texts(outbox.Waiting(ShareStream::Adds, 10)),
              (std::vector<std::string>{"b#2", "c#3", "d#4"}));
    EXPECT_EQ(outbox.Dropped(), 1u);
    EXPECT_EQ(Texts(outbox.Waiting(ShareStream::Adds, 2)),
              (std::vector<std::string>{"b#2", "c#3"}));
    // Taking 3 takes everything up to 3, so both b#2 and c#3 leave the waiting entries with one
    // call.
    outbox.MarkTaken(ShareStream::Adds, 3);
    outbox.MarkTaken(ShareStream::Adds, 2);  // behind: nothing
    EXPECT_EQ(Texts(outbox.Waiting(ShareStream::Adds, 10)), (std::vector<std::string>{"d#4"}));
    // Without a stream the count covers both: d#4 among the adds and adv#1 among the advice.
    EXPECT_EQ(outbox.WaitingCount(), 2u);
    // Taken entries are kept for a later look-up. The first one, "a", is not among them, as it was
    // dropped while still waiting.
    EXPECT_EQ(Texts(outbox.Retained(ShareStream::Adds)), (std::vector<std::string>{"b#2", "c#3"}));
    journal = outbox.TakeNewRecords();
    EXPECT_TRUE(outbox.TakeNewRecords().empty());

    ShareOutbox back = Reread(journal, 3);
    EXPECT_EQ(Texts(back.Waiting(ShareStream::Adds, 10)), (std::vector<std::string>{"d#4"}));
    EXPECT_EQ(Texts(back.Waiting(ShareStream::Advice, 10)), (std::vector<std::string>{"adv#1"}));
    // The counter goes on after d#4, so a restart never gives a used number to a new entry.
    EXPECT_EQ(back.NextSequence(ShareStream::Adds), 5u);
    EXPECT_EQ(Texts(back.Retained(ShareStream::Adds)), Texts(outbox.Retained(ShareStream::Adds)));

    // A compacted journal reads back the same, and so does one where records made while
    // it was written follow it again.
    std::vector<std::string> compacted = outbox.StateRecords();
    ShareEntry late = Entry(ShareEntryKind::Add, "e");
    outbox.Append(late);
    std::vector<std::string> after = outbox.TakeNewRecords();
    // Here the records of the journal follow a state that already includes them. Replay must
    // therefore bear repeats: a#1 to d#4 come again, yet nothing may be doubled, and b#2 and c#3
    // must not go back to waiting.
    std::vector<std::string> twice = compacted;
    twice.insert(twice.end(), journal.begin(), journal.end());
    twice.insert(twice.end(), after.begin(), after.end());
    compacted.insert(compacted.end(), after.begin(), after.end());
    for (const auto* records : {&compacted, &twice}) {
        ShareOutbox again = Reread(*records, 3);
        EXPECT_EQ(Texts(again.Waiting(ShareStream::Adds, 10)),
                  (std::vector<std::string>{"d#4", "e#5"}));
        EXPECT_EQ(Texts(again.Retained(ShareStream::Adds)),
                  (std::vector<std::string>{"b#2", "c#3"}));
        EXPECT_EQ(again.WaitingCount(ShareStream::Advice), 1u);
    }
    // Not ours: passed over.
    EXPECT_FALSE(outbox.Replay(""));
    EXPECT_FALSE(outbox.Replay("T9 3"));
    EXPECT_FALSE(outbox.Replay("Ejunk"));
}

TEST(ShareOutbox, TheJournalAsksForCompactionOnceItHoldsFarMoreThanTheState) {
    ShareOutbox outbox(10);
    // Each entry is taken at once, so the state stays small while the records pile up. The 5000
    // only ends the loop if compaction is never asked for.
    for (int i = 0; i < 5000 && !outbox.WantsCompaction(); ++i) {
        ShareEntry e = Entry(ShareEntryKind::Add, "t");
        outbox.Append(e);
        outbox.MarkTaken(ShareStream::Adds, e.sequence);
        outbox.TakeNewRecords();
    }
    ASSERT_TRUE(outbox.WantsCompaction());
    const std::vector<std::string> records = outbox.StateRecords();
    EXPECT_LE(records.size(), 10u + 4u);
    // Calling StateRecords is itself what ends the request, so a caller has to write the records
    // it got.
    EXPECT_FALSE(outbox.WantsCompaction());
}

TEST(ShareOutbox, OnlyWrittenEntriesMayBeSentAndEachIsFoundByItsSequence) {
    ShareOutbox outbox(10);
    ShareEntry a = Entry(ShareEntryKind::Add, "a");
    outbox.Append(a);
    // The mark is taken between the two appends and so covers a#1 only. Marking it written later
    // must not release b#2, which was added in the meantime.
    const OutboxMark mark = outbox.Issued();
    ShareEntry b = Entry(ShareEntryKind::Add, "b");
    outbox.Append(b);
    EXPECT_TRUE(outbox.Sendable(ShareStream::Adds, 10).empty()) << "nothing written yet";
    outbox.MarkWritten(mark);
    EXPECT_EQ(Texts(outbox.Sendable(ShareStream::Adds, 10)), (std::vector<std::string>{"a#1"}));
    outbox.MarkWritten(outbox.Issued());
    EXPECT_EQ(Texts(outbox.Sendable(ShareStream::Adds, 1)), (std::vector<std::string>{"a#1"}));
    outbox.MarkTaken(ShareStream::Adds, 1);
    ASSERT_NE(outbox.Find(ShareStream::Adds, 1), nullptr) << "taken, and kept";
    EXPECT_EQ(outbox.Find(ShareStream::Adds, 1)->text, "a");
    ASSERT_NE(outbox.Find(ShareStream::Adds, 2), nullptr) << "waiting";
    EXPECT_EQ(outbox.Find(ShareStream::Adds, 2)->text, "b");
    EXPECT_EQ(outbox.Find(ShareStream::Adds, 3), nullptr);
    EXPECT_EQ(outbox.Find(ShareStream::Advice, 1), nullptr);

    // What a restart reads back was written; a raised counter is never passed the
    // decoder's largest sequence.
    ShareOutbox back = Reread(outbox.StateRecords(), 10);
    EXPECT_EQ(Texts(back.Sendable(ShareStream::Adds, 10)), (std::vector<std::string>{"b#2"}));
    // The largest 64-bit value must be held down to the limit; adding to it would wrap round to 0
    // and start the numbers again.
    back.RaiseNextSequence(ShareStream::Adds, UINT64_MAX);
    EXPECT_EQ(back.NextSequence(ShareStream::Adds), MaxShareSequence);
}

TEST(ShareState, TheStateFileKeepsWhatItHoldsAndADamagedOneIsReadAsFarAsItGoes) {
    TempDir dir;
    ShareState state;
    state.origin = MakeOriginId("My PC #1 (office)");
    EXPECT_TRUE(ValidOrigin(state.origin)) << state.origin;
    // Spaces, "#" and brackets are left out of the computer name, and an empty name becomes "pc",
    // so the origin is valid whatever the machine is called.
    EXPECT_EQ(state.origin.rfind("MyPC1office-", 0), 0u) << state.origin;
    EXPECT_NE(MakeOriginId("My PC"), MakeOriginId("My PC")) << "a random part";
    EXPECT_EQ(MakeOriginId("").rfind("pc-", 0), 0u);
    state.group = "grp";
    state.epoch = "00ff";
    state.streams[0].nextSequence = 42;
    state.streams[0].reserved = 1066;
    state.place = PlaceTag("machine", "C:\\home");
    state.streams[0].appliedId = "1700000000000-3";
    state.streams[0].seen["other-1"] = 41;
    state.streams[1].seen["other-2"] = 7;
    const std::string path = dir / "share_state.txt";
    // SaveState returns an error if there is one, so an empty result means success.
    ASSERT_FALSE(SaveState(path, state));
    // Starts as true so that the check below proves LoadState clears it.
    bool damaged = true;
    std::optional<ShareState> back = LoadState(path, damaged);
    ASSERT_TRUE(back);
    EXPECT_FALSE(damaged);
    EXPECT_EQ(FormatState(*back), FormatState(state));

    const std::string text = FormatState(state);
    const std::size_t cut = text.find("seen adds");
    // Everything before the first "seen adds" is kept and a line with an invalid origin follows.
    // Loading must still give a state holding the earlier values, with the damage told through the
    // flag; a file that does not exist gives no state at all.
    dir.Write("cut.txt", text.substr(0, cut) + "seen adds bad origin! 3\nend\n");
    back = LoadState(dir / "cut.txt", damaged);
    ASSERT_TRUE(back);
    EXPECT_TRUE(damaged);
    EXPECT_EQ(back->origin, state.origin);
    EXPECT_EQ(back->streams[0].appliedId, "1700000000000-3");
    EXPECT_TRUE(back->streams[0].seen.empty());
    EXPECT_FALSE(LoadState(dir / "none.txt", damaged));

    // A sequence past what an entry may carry is damage, not a counter to go on from.
    for (const char* line : {"next adds 9223372036854782402", "reserved adds 9223372036854775808",
                             "seen adds o-1 9223372036854775808"}) {
        // These numbers are 2^63 or more and still fit in an unsigned 64-bit value, so reading the
        // digits succeeds and only a range check can catch them.
        dir.Write("big.txt", text.substr(0, text.find("next adds")) + line + "\nend\n");
        EXPECT_TRUE(LoadState(dir / "big.txt", damaged));
        EXPECT_TRUE(damaged) << line;
    }
    EXPECT_NE(PlaceTag("machine", "C:\\home"), PlaceTag("machine", "C:\\home2"));
    EXPECT_NE(PlaceTag("machine", "C:\\home"), PlaceTag("machine2", "C:\\home"));
    // Both pairs run together as "abc", so the tag has to keep the border between machine and
    // folder.
    EXPECT_NE(PlaceTag("ab", "c"), PlaceTag("a", "bc"));
    EXPECT_EQ(PlaceTag("machine", "C:\\Home\\"), PlaceTag("machine", "c:/home"))
        << "one folder however it is spelt";

    // The origin and the next sequence stay, so numbers already used under this origin are not
    // given out again. The read position goes back to "0-0", the start of a stream.
    back->ForgetStreams();
    EXPECT_EQ(back->origin, state.origin);
    EXPECT_EQ(back->streams[0].nextSequence, 42u);
    EXPECT_EQ(back->streams[0].appliedId, "0-0");
    EXPECT_TRUE(back->epoch.empty());

    EXPECT_LT(CompareStreamIds("1700000000000-9", "1700000000001-0"), 0);
    // The parts are compared as numbers, milliseconds first: 10 is above 9, although as text
    // "10-2" would sort before "9-11".
    EXPECT_GT(CompareStreamIds("10-2", "9-11"), 0);
    EXPECT_EQ(CompareStreamIds("5-5", "5-5"), 0);
    EXPECT_FALSE(ValidStreamId("5"));
    EXPECT_FALSE(ValidStreamId("a-1"));
}

TEST(RemoteAdvice, AdviceHoldsUntilItsProcessAdvisesAgainItEndsOrItsTimeRunsOut) {
    RemoteAdvice advice;
    ShareEntry a = Entry(ShareEntryKind::Advise, "name");
    a.subject = "subj";
    a.poster = "from";
    a.adviseKey = 5;
    // Held at 1000 for 600, it ends at 1600: 1599 still matches and 1600 no longer does.
    advice.Hold(a, 1000, 600);
    auto matches = [&](uint64_t now) {
        return advice.Matches(ListKind::Subject, "name", "subj", "from", 5, now);
    };
    EXPECT_TRUE(matches(1599));
    EXPECT_FALSE(matches(1600)) << "its time ran out";
    EXPECT_FALSE(advice.Matches(ListKind::File, "name", "subj", "from", 5, 1100));
    EXPECT_FALSE(advice.Matches(ListKind::Subject, "name", "subj", "from", 6, 1100));
    EXPECT_FALSE(advice.Matches(ListKind::Subject, "name", "other", "from", 5, 1100));

    ShareEntry next = a;
    next.text = "next";
    advice.Hold(next, 1100, 600);
    EXPECT_EQ(advice.Held(), 1u) << "the same process's next advice replaces it";
    EXPECT_FALSE(matches(1100));
    ShareEntry elsewhere = a;
    elsewhere.origin = "another";
    // A different origin has a place of its own, so this is held beside "next" and does not
    // replace it.
    advice.Hold(elsewhere, 1100, 600);
    EXPECT_TRUE(matches(1100));
    advice.End("another", 1, ListKind::Subject);
    EXPECT_FALSE(matches(1100));
    // "next" was held at 1100 for 600, so expiry at exactly 1700 removes it.
    advice.Expire(1700);
    EXPECT_EQ(advice.Held(), 0u);
}

TEST(RemoteAdvice, PastItsBoundTheAdviceHeardLongestAgoGoes) {
    RemoteAdvice advice;
    ShareEntry a = Entry(ShareEntryKind::Advise, "name");
    // The "<=" makes one more than fits, and each has its own process id, so none replaces another
    // and number 0 has to go.
    for (uint32_t i = 0; i <= RemoteAdvice::MaxHeld; ++i) {
        a.processId = i;
        a.adviseKey = i;
        advice.Hold(a, 1000 + i, 100000);
    }
    EXPECT_EQ(advice.Held(), RemoteAdvice::MaxHeld);
    EXPECT_FALSE(advice.Matches(ListKind::Subject, "name", "", "", 0, 2000)) << "the oldest went";
    EXPECT_TRUE(advice.Matches(ListKind::Subject, "name", "", "", 1, 2000));
    EXPECT_TRUE(advice.Matches(ListKind::Subject, "name", "", "", RemoteAdvice::MaxHeld, 2000));
    EXPECT_EQ(advice.HeldOf("me"), RemoteAdvice::MaxHeld);
    // Number i runs out at 101000 + i, so expiry at 101010 takes 1 to 10, number 0 being gone
    // already.
    advice.Expire(1000 + 100000 + 10);
    EXPECT_EQ(advice.Held(), RemoteAdvice::MaxHeld - 10) << "those that ran out, oldest first";
    // Asked for 2000, a time when number 10 would still be valid: it fails to match because it was
    // removed, not because of the time given.
    EXPECT_FALSE(advice.Matches(ListKind::Subject, "name", "", "", 10, 2000));
    EXPECT_TRUE(advice.Matches(ListKind::Subject, "name", "", "", 11, 2000));
}

}  // namespace
