// The list journal and the rewrites of the list file: a restart on the files as a kill
// would leave them, at every step of a rewrite, rebuilds the state that was served; a
// torn or damaged journal loses only what it must; failures are told until they mend.
#include "dupes/list_journal_keeper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "dupes/list_change.h"
#include "dupes/list_cut.h"
#include "dupes/list_file.h"
#include "dupes/list_image.h"
#include "dupes/list_tools.h"
#include "tests/dupes/list_snapshot.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "util/crc32.h"
#include "util/journal.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> JournalsIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 4 && name.substr(name.size() - 4) == ".jnl") {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

class ListKeeperTest : public ::testing::Test {
  protected:
    static constexpr int32_t Size = 120;

    void SetUp() override {
        CreateDupeLists(strings);
        SubjectList->SetSize(Size);
        StartKeeper();
    }
    void TearDown() override { keeper.reset(); }

    void StartKeeper() {
        keeper = std::make_unique<TListJournalKeeper>(
            *SubjectList, listPath, "Subject",
            TListJournalKeeper::Reports{
                [this](const std::string& line) { traces.push_back(line); },
                [this](const std::string& text) { notices.push_back(text); }, nullptr});
        keeper->Load();
    }
    InternedStr I(const std::string& text) { return strings.Intern(text.c_str())->text; }

    // One pass of mixed work: Adds, Tests with renewal, an editor's change and a viewer's
    // Delete, then the end of the pass. Enough passes purge the list again and again.
    void Pass() {
        TDupeStringManager& list = *SubjectList;
        for (int k = 0; k < 9; ++k) {
            const int i = next++;
            list.Add(I("subject " + std::to_string(i % 150)), I("poster " + std::to_string(i % 7)),
                     i % 5 == 0 ? -1 : 100 + i % 40);
            list.Test(I("subject " + std::to_string((i * 7) % 150)),
                      I("poster " + std::to_string(i % 7)), -1, true);
        }
        list.AddText(("edited " + std::to_string(next % 30)).c_str(), "n/a", -1);
        if (DupeEntry* e =
                list.Lookup(I("subject " + std::to_string(next % 150)), NaString, -1, false)) {
            list.RemoveEntry(e);
        }
        keeper->EndPass();
    }

    // The state a coordinator started on a copy of the files now would have.
    std::string RestartState() {
        const fs::path copy = temp.Path() + "/restart " + std::to_string(++restarts);
        fs::create_directory(copy);
        for (const auto& entry : fs::directory_iterator(home)) {
            if (entry.is_regular_file()) {
                fs::copy_file(entry.path(), copy / entry.path().filename());
            }
        }
        return RestartStateIn(copy);
    }
    std::string RestartStateIn(const fs::path& folder) {
        TStringManager other{sizeof(StringNode), 10};
        TDupeStringManager list(other);
        list.SetSize(Size);
        list.flags = SubjectList->flags;
        const InternedStr na = NaString;
        NaString = other.Intern("n/a")->text;
        std::string state;
        {
            TListJournalKeeper restarted(list, (folder / SubjectListFileName).string(), "Subject",
                                         {});
            restarted.Load();
            state = SortedListSnapshot(list);
        }
        NaString = na;
        return state;
    }

    TempDir temp;
    const fs::path home{temp.Path() + "/home"};
    const std::string listPath = [this] {
        fs::create_directory(home);
        return (home / SubjectListFileName).string();
    }();
    TStringManager strings{sizeof(StringNode), 10};
    std::unique_ptr<TListJournalKeeper> keeper;
    std::vector<std::string> traces;
    std::vector<std::string> notices;
    int next = 0;
    int restarts = 0;
};

TEST_F(ListKeeperTest, AJournalAloneRebuildsEveryChangeFlushedAtTheEndOfItsPass) {
    for (int p = 0; p < 40; ++p) {
        Pass();
        ASSERT_EQ(RestartState(), SortedListSnapshot(*SubjectList)) << "after pass " << p;
    }
    EXPECT_FALSE(fs::exists(listPath)) << "no rewrite was asked";
    EXPECT_EQ(JournalsIn(home), std::vector<std::string>{"dupesubj.1.jnl"});
    EXPECT_TRUE(notices.empty());
}

TEST_F(ListKeeperTest, NothingReachesTheJournalBeforeTheEndOfThePass) {
    Pass();
    const std::string flushed = SortedListSnapshot(*SubjectList);
    SubjectList->Add(I("not yet flushed"), NaString, -1);
    EXPECT_EQ(RestartState(), flushed);
    keeper->EndPass();
    EXPECT_EQ(RestartState(), SortedListSnapshot(*SubjectList));
}

// A kill at every step of a rewrite, with changes made while it is written: the restart
// gets the state served up to the last end of a pass each time.
TEST_F(ListKeeperTest, AKillAtAnyStepOfARewriteRestartsToTheStateServed) {
    for (int round = 0; round < 3; ++round) {
        for (int p = 0; p < 5; ++p) {
            Pass();
        }
        std::mutex mutex;
        std::condition_variable changed;
        bool release = false;
        std::string expected;
        std::vector<std::string> seen;
        keeper->SetRewriteStepHook([&](TListJournalKeeper::RewriteStep step) {
            std::unique_lock<std::mutex> lock(mutex);
            if (step == TListJournalKeeper::RewriteStep::Started) {
                changed.wait(lock, [&] { return release; });
            }
            seen.push_back(RestartState());
        });
        keeper->AskRewrite();
        keeper->EndPass();  // the snapshot; the writer waits
        ASSERT_TRUE(keeper->RewriteUnderWay());
        Pass();  // changes while the rewrite is written, in the next generation
        Pass();
        expected = SortedListSnapshot(*SubjectList);
        {
            std::lock_guard<std::mutex> lock(mutex);
            release = true;
        }
        changed.notify_all();
        keeper->WaitForRewrite();
        ASSERT_EQ(seen.size(), 4u) << "started, file written, cut written, moved";
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i], expected) << "round " << round << ", step " << i;
        }
        keeper->SetRewriteStepHook(nullptr);
        keeper->EndPass();  // picks up the rewrite: the older journal goes
        EXPECT_FALSE(keeper->RewriteUnderWay());
        EXPECT_EQ(JournalsIn(home).size(), 1u) << "round " << round;
        EXPECT_EQ(RestartState(), expected);
        EXPECT_FALSE(fs::exists(listPath + ".tmp"));
    }
    EXPECT_TRUE(notices.empty());
}

TEST_F(ListKeeperTest, ASaveAtCloseLeavesTheListFileAloneInTheFormSaveListWrites) {
    for (int p = 0; p < 12; ++p) {
        Pass();
    }
    keeper->AskRewrite();
    keeper->EndPass();
    Pass();
    ASSERT_EQ(keeper->SaveNow(), std::nullopt);
    EXPECT_TRUE(JournalsIn(home).empty());
    EXPECT_TRUE(fs::exists(keeper->CutPath()));
    const std::string written = ReadFileBytes(listPath);
    ASSERT_EQ(SaveList(*SubjectList, (home / "by SaveList.lst").string()), std::nullopt);
    EXPECT_TRUE(written == ReadFileBytes((home / "by SaveList.lst").string()));
    fs::remove(home / "by SaveList.lst");
    EXPECT_EQ(RestartState(), SortedListSnapshot(*SubjectList))
        << "the counter comes from the cut file";

    // Still kept afterwards (a close answered No goes on).
    Pass();
    EXPECT_EQ(RestartState(), SortedListSnapshot(*SubjectList));
}

TEST_F(ListKeeperTest, AClearAfterTheListFileWasWrittenStaysClearedAfterACrash) {
    for (int p = 0; p < 6; ++p) {
        Pass();
    }
    ASSERT_EQ(keeper->SaveNow(), std::nullopt);  // the list file holds every entry
    ASSERT_FALSE(SortedListSnapshot(*SubjectList).empty());
    ASSERT_GT(ClearList(*SubjectList), 0u);
    keeper->EndPass();
    // A crash now: the list file is as it was, and the journal removes what it holds.
    const std::string cleared = SortedListSnapshot(*SubjectList);
    EXPECT_EQ(RestartState(), cleared);
    Pass();
    EXPECT_EQ(RestartState(), SortedListSnapshot(*SubjectList)) << "and it goes on from there";
}

TEST_F(ListKeeperTest, AskingWhileARewriteIsWrittenWritesTheNewestStateOnceAfterIt) {
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    int started = 0;
    keeper->SetRewriteStepHook([&](TListJournalKeeper::RewriteStep step) {
        if (step == TListJournalKeeper::RewriteStep::Started) {
            std::unique_lock<std::mutex> lock(mutex);
            ++started;
            changed.wait(lock, [&] { return release; });
        }
    });
    Pass();
    keeper->AskRewrite();
    keeper->EndPass();
    for (int i = 0; i < 5; ++i) {
        keeper->AskRewrite();
        Pass();
    }
    const std::string newest = SortedListSnapshot(*SubjectList);
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    keeper->WaitForRewrite();
    keeper->EndPass();  // picks up the first, starts the one asked since
    keeper->WaitForRewrite();
    keeper->EndPass();
    EXPECT_EQ(started, 2);
    EXPECT_FALSE(keeper->RewriteUnderWay());
    TStringManager other{sizeof(StringNode), 10};
    EXPECT_EQ(RestartState(), newest);
    EXPECT_EQ(JournalsIn(home).size(), 0u) << "the newest state is all in the list file";
}

// Start-up from a list file written before journals existed: read as LoadList reads it.
TEST_F(ListKeeperTest, AListFileWithoutAJournalReadsAsBefore) {
    keeper.reset();
    ASSERT_TRUE(
        WriteFileBytes(listPath, "5 old one\r\n9000 stamped far out\r\n7 Jo ## two ## 40\r\n"));
    TStringManager other{sizeof(StringNode), 10};
    CreateDupeLists(other);
    SubjectList->SetSize(Size);
    LoadList(*SubjectList, listPath);
    const std::string asBefore = SortedListSnapshot(*SubjectList);
    EXPECT_EQ(RestartState(), asBefore);
    CreateDupeLists(strings);
}

TEST_F(ListKeeperTest, ATornLastRecordIsDroppedAndTheRestApplied) {
    Pass();
    Pass();
    const std::string before = SortedListSnapshot(*SubjectList);
    SubjectList->Add(I("the last change"), NaString, -1);
    keeper->EndPass();
    const std::string journal = (home / "dupesubj.1.jnl").string();
    const std::string bytes = ReadFileBytes(journal);
    ASSERT_TRUE(WriteFileBytes(journal, bytes.substr(0, bytes.size() - 5)));
    EXPECT_EQ(RestartState(), before);
    keeper.reset();
    notices.clear();
    StartKeeper();
    ASSERT_FALSE(notices.empty()) << "the start says so where the user sees it";
    EXPECT_NE(notices.back().find("ended inside a record"), std::string::npos) << notices.back();
    EXPECT_FALSE(fs::exists(journal + ".damaged"));
}

// A payload byte flipped, or a length byte that makes the record run past the end of the
// file with the later records still there: both are damage, told on the notice line with
// the count of records dropped, never a torn tail.
TEST_F(ListKeeperTest, ADamagedRecordKeepsTheJournalAsideAndAppliesWhatCameBefore) {
    Pass();
    const std::string journal = (home / "dupesubj.1.jnl").string();
    const std::size_t firstPass = ReadFileBytes(journal).size();
    const std::string afterFirst = SortedListSnapshot(*SubjectList);
    Pass();
    Pass();
    keeper.reset();
    const std::string whole = ReadFileBytes(journal);
    // In the first record of the second pass: a payload byte, and the length's third byte.
    std::vector<std::unique_ptr<TStringManager>> tables;
    for (std::size_t at : {firstPass + 12, firstPass + 2}) {
        std::string bytes = whole;
        bytes[at] ^= 0x55;
        ASSERT_TRUE(WriteFileBytes(journal, bytes));
        tables.push_back(std::make_unique<TStringManager>(sizeof(StringNode), 10));
        CreateDupeLists(*tables.back());
        SubjectList->SetSize(Size);
        notices.clear();
        StartKeeper();
        EXPECT_EQ(SortedListSnapshot(*SubjectList), afterFirst) << at;
        EXPECT_TRUE(ReadFileBytes(journal + ".damaged") == bytes) << "the whole file, for the user";
        EXPECT_EQ(ReadFileBytes(journal).size(), firstPass) << "cut where it went bad";
        const std::string told = "cannot be read past byte " + std::to_string(firstPass);
        EXPECT_TRUE(std::any_of(traces.begin(), traces.end(), [&](const std::string& line) {
            return line.find(told) != std::string::npos;
        }));
        ASSERT_FALSE(notices.empty()) << at;
        EXPECT_NE(notices.back().find(told), std::string::npos) << notices.back();
        EXPECT_NE(notices.back().find("whole records found after it were dropped"),
                  std::string::npos)
            << notices.back();
        if (at != firstPass + 2) {
            keeper.reset();
        }
    }
    // The state read is written out at the next end of a pass.
    keeper->EndPass();
    keeper->WaitForRewrite();
    keeper->EndPass();
    EXPECT_TRUE(fs::exists(listPath));
    EXPECT_EQ(RestartState(), afterFirst);
    keeper.reset();
    CreateDupeLists(strings);
}

// A journal that cannot be written (here a folder stands in its way) is shown until a
// later write succeeds; the changes wait in memory and go with it.
TEST_F(ListKeeperTest, AFailedJournalWriteIsShownUntilTheNextGoodOne) {
    fs::create_directory(home / "dupesubj.1.jnl");
    Pass();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("Could not write the subject list's journal"), std::string::npos);
    EXPECT_NE(notices[0].find((home / "dupesubj.1.jnl").string()), std::string::npos);
    EXPECT_EQ(traces.back(), notices[0]);
    Pass();
    EXPECT_EQ(notices.size(), 1u) << "shown once while it lasts";

    fs::remove(home / "dupesubj.1.jnl");
    Pass();
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1], "");
    EXPECT_EQ(RestartState(), SortedListSnapshot(*SubjectList)) << "nothing that waited was lost";
}

TEST_F(ListKeeperTest, AFailedRewriteIsShownAndTheJournalKeepsEverything) {
    Pass();
    fs::create_directory(listPath + ".tmp");  // the temporary file cannot be made
    keeper->AskRewrite();
    keeper->EndPass();
    keeper->WaitForRewrite();
    Pass();
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices.back().find("Could not rewrite the subject list file"), std::string::npos);
    EXPECT_EQ(RestartState(), SortedListSnapshot(*SubjectList));

    fs::remove(listPath + ".tmp");
    keeper->AskRewrite();
    keeper->EndPass();
    keeper->WaitForRewrite();
    keeper->EndPass();
    EXPECT_EQ(notices.back(), "");
    EXPECT_EQ(RestartState(), SortedListSnapshot(*SubjectList));
}

// A journal that does not belong here changes nothing: one copied in from another home, one
// of the other list, and one copied as the next generation of this list. Each is moved
// aside and told.
TEST_F(ListKeeperTest, AJournalOfAnotherHomeListOrGenerationIsRefused) {
    const fs::path other = temp.Path() + "/other home";
    fs::create_directory(other);
    {
        // A home of its own: its own cut file and journal.
        TStringManager otherStrings{sizeof(StringNode), 10};
        TDupeStringManager otherList(otherStrings);
        otherList.SetSize(Size);
        TListJournalKeeper otherKeeper(otherList, (other / SubjectListFileName).string(), "Subject",
                                       {});
        otherKeeper.Load();
        otherList.AddText("from the other home", "n/a", -1);
        otherList.AddText("file of the other list", "n/a", -1);
        otherKeeper.EndPass();
    }
    struct Case {
        const char* what;
        fs::path from;
        const char* to;
        const char* told;
    };
    const Case cases[] = {
        {"another home", other / "dupesubj.1.jnl", "dupesubj.2.jnl", "comes from another home"},
        {"another list", home / "dupefile.9.jnl", "dupesubj.2.jnl", "is the journal of dupefile"},
        {"a later generation", home / "dupesubj.1.jnl", "dupesubj.2.jnl",
         "written as generation 1"},
    };
    SubjectList->AddText("in generation one", "n/a", -1);
    keeper->EndPass();
    const std::string served = SortedListSnapshot(*SubjectList);
    keeper.reset();
    {
        // A journal of the file list, in this home.
        TStringManager fileStrings{sizeof(StringNode), 10};
        TDupeStringManager fileList(fileStrings);
        fileList.SetSize(Size);
        TListJournalKeeper fileKeeper(fileList, (home / "dupefile.lst").string(), "File", {});
        fileKeeper.Load();
        fileList.AddText("file of this home", "n/a", -1);
        fileKeeper.EndPass();
        ASSERT_TRUE(fs::exists(home / "dupefile.1.jnl"));
        fs::rename(home / "dupefile.1.jnl", home / "dupefile.9.jnl");
    }
    for (const Case& c : cases) {
        fs::copy_file(c.from, home / c.to, fs::copy_options::overwrite_existing);
        TStringManager table{sizeof(StringNode), 10};
        CreateDupeLists(table);
        SubjectList->SetSize(Size);
        notices.clear();
        StartKeeper();
        EXPECT_EQ(SortedListSnapshot(*SubjectList), served) << c.what;
        EXPECT_TRUE(fs::exists(home / (std::string(c.to) + ".refused"))) << c.what;
        ASSERT_FALSE(notices.empty()) << c.what;
        EXPECT_NE(notices.back().find(c.told), std::string::npos) << notices.back();
        keeper.reset();
        fs::remove(home / (std::string(c.to) + ".refused"));
    }
    CreateDupeLists(strings);
}

// An Add replayed twice (a journal applied again over a file that holds it) adds one entry.
TEST_F(ListKeeperTest, AnAddRecordAppliedTwiceAddsOneEntry) {
    DupeEntry* added = SubjectList->Add(I("once"), I("Jo"), 40);
    std::string record;
    StampedChange(record, *added, true, SubjectList->ageCounter);
    const std::string once = SortedListSnapshot(*SubjectList);
    ASSERT_TRUE(ApplyListChange(*SubjectList, record));
    EXPECT_EQ(SortedListSnapshot(*SubjectList), once);
}

// Records that could not be written wait in their own journal across a rewrite that failed
// too (a full disk), and are written at a later pass with no change since: a kill then
// loses none of them.
TEST_F(ListKeeperTest, RecordsThatWaitedAcrossAFailedRewriteAreWrittenAtALaterPass) {
    Pass();
    fs::create_directory(home / "dupesubj.2.jnl");
    // Not empty, so that the failed rewrite's clean-up cannot remove it.
    fs::create_directories(listPath + ".tmp/in the way");
    keeper->AskRewrite();
    keeper->EndPass();  // the rewrite starts generation 2, whose journal cannot be made
    keeper->WaitForRewrite();
    Pass();
    keeper->AskRewrite();
    keeper->EndPass();  // generation 3, its rewrite failing too
    keeper->WaitForRewrite();
    Pass();
    keeper->EndPass();
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices.back().find("wait in memory until they are written"), std::string::npos)
        << notices.back();
    EXPECT_EQ(notices.back().find("journal keeps every change"), std::string::npos)
        << notices.back();

    fs::remove(home / "dupesubj.2.jnl");
    fs::remove_all(listPath + ".tmp");
    keeper->EndPass();  // no change since: the waiting records are written all the same
    EXPECT_EQ(RestartState(), SortedListSnapshot(*SubjectList));
}

// The cut file's match is by CRC and size, against either of its two cuts. Here a journal
// older than the cuts' generations is still there: applied only when the list file matches
// no cut (a file of the cut's size with other bytes is such a file), skipped when it
// matches the newest cut or the one before it (a kill before the rewrite's move).
TEST_F(ListKeeperTest, AListFileMatchesTheNewestCutOrThePreviousByItsBytes) {
    keeper.reset();
    const std::string file = "5 old one\r\n7 Jo ## two ## 40\r\n";
    std::string sameSize = file;
    sameSize[2] = 'O';
    const std::string homeWord = "0123456789abcdef";
    const ListCut matching{5, Crc32(file), file.size(), 7};
    const ListCut other{6, Crc32(file) ^ 1, file.size(), 7};
    struct Case {
        const char* what;
        const std::string& listFile;
        ListCuts cuts;
        bool staleApplied;
    };
    const Case cases[] = {
        {"the newest cut", file, ListCuts{homeWord, matching, std::nullopt}, false},
        {"the previous cut", file, ListCuts{homeWord, other, matching}, false},
        {"the size alone", sameSize, ListCuts{homeWord, matching, std::nullopt}, true},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(WriteFileBytes(listPath, c.listFile));
        ASSERT_EQ(WriteListCuts((home / "dupesubj.cut").string(), c.cuts), std::nullopt);
        {
            // Generation 4: before both cuts.
            TStringManager table{sizeof(StringNode), 10};
            TDupeStringManager stale(table);
            DupeEntry* e = stale.AddText("stale entry", "n/a", -1);
            Journal journal;
            ASSERT_EQ(journal.Create((home / "dupesubj.4.jnl").string()), std::nullopt);
            journal.Append(JournalHeader(JournalOwner{"dupesubj", homeWord, 4}));
            std::string record;
            StampedChange(record, *e, true, 1);
            journal.Append(record);
            ASSERT_EQ(journal.Close(), std::nullopt);
        }
        const std::string state = RestartStateIn(home);
        EXPECT_EQ(state.find("stale entry") != std::string::npos, c.staleApplied) << c.what << ":\n"
                                                                                  << state;
        for (const auto& entry : fs::directory_iterator(home)) {
            fs::remove(entry.path());
        }
    }
}

// A run of renewing Tests with no Adds asks a rewrite once the generation's journal holds
// more records than RewriteAfterRecords and than the list has entries, not before.
TEST_F(ListKeeperTest, ARewriteIsAskedOnceTheJournalHoldsMoreThanItsRecordBound) {
    SubjectList->SetSize(1 << 30);  // no purge, no record but the Add and the renewals
    DupeEntry* e = SubjectList->Add(I("renewed"), NaString, -1);
    keeper->EndPass();
    const std::size_t renewals = TListJournalKeeper::RewriteAfterRecords - 1;
    for (std::size_t i = 0; i < renewals; ++i) {
        SubjectList->Test(e->text, e->from, e->lines, true);
    }
    keeper->EndPass();
    EXPECT_FALSE(keeper->RewriteUnderWay()) << "at the bound";
    SubjectList->Test(e->text, e->from, e->lines, true);
    keeper->EndPass();
    EXPECT_TRUE(keeper->RewriteUnderWay()) << "past it";
    keeper->WaitForRewrite();
}

TEST(RewritePauseTest, HoldsBackOnlyTheSnapshotsOfLargeLists) {
    using std::chrono::microseconds;
    struct Case {
        int64_t taken;
        std::size_t entries;
        int64_t pause;
    };
    const Case cases[] = {
        {5000, PacedFromEntries - 1, 0},  {0, PacedFromEntries, 0},
        {1000, PacedFromEntries, 200000}, {12000, 1000000, 2400000},
        {50000, 1000000, 10000000},       {900000, 5000000, 10000000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RewritePause(microseconds(c.taken), c.entries), microseconds(c.pause))
            << c.taken << " us, " << c.entries << " entries";
    }
}

}  // namespace
