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

#include "dupes/list_file.h"
#include "dupes/list_image.h"
#include "tests/dupes/list_snapshot.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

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
}

TEST_F(ListKeeperTest, ADamagedRecordKeepsTheJournalAsideAndAppliesWhatCameBefore) {
    Pass();
    const std::string journal = (home / "dupesubj.1.jnl").string();
    const std::size_t firstPass = ReadFileBytes(journal).size();
    const std::string afterFirst = SortedListSnapshot(*SubjectList);
    Pass();
    Pass();
    keeper.reset();
    std::string bytes = ReadFileBytes(journal);
    bytes[firstPass + 12] ^= 0x55;  // in the first record of the second pass
    ASSERT_TRUE(WriteFileBytes(journal, bytes));

    TStringManager other{sizeof(StringNode), 10};
    CreateDupeLists(other);
    SubjectList->SetSize(Size);
    StartKeeper();
    EXPECT_EQ(SortedListSnapshot(*SubjectList), afterFirst);
    EXPECT_TRUE(ReadFileBytes(journal + ".damaged") == bytes) << "the whole file, for the user";
    EXPECT_EQ(ReadFileBytes(journal).size(), firstPass) << "cut where it went bad";
    const std::string told = "cannot be read past byte " + std::to_string(firstPass);
    EXPECT_TRUE(std::any_of(traces.begin(), traces.end(), [&](const std::string& line) {
        return line.find(told) != std::string::npos;
    }));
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
