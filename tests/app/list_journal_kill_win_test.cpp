// The coordinator killed at random moments while a peer Adds and Tests with renewal and
// the viewer deletes an entry, with the subject list kept in its file: after each kill a
// restart has exactly the state of the live coordinator after some request at least as
// late as the last one served before a pass ended (the counters on the panel are drawn
// after a pass, and a pass ends with the journal on the disk), so that no Add and no
// renewal it had served a pass before is missing, and every Test would be answered as it
// was. Each round starts from what the round before left. HARVEX_KILL_TRIES sets the
// number of kills (8 when not set). Also, in lock-step: a peer Adds and then Tests what it
// added, and once a Test said "duplicate" that Add survives every later kill
// (HARVEX_KILL_TRIES kills, 20 when not set; 10 with sharing on, against a redis-server of
// the test's own); a journal damaged before the start, told on the main window once it is
// there; and the main window's notice of a journal that cannot be written, until a later
// write succeeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/resource_ids.h"
#include "dupes/list_cut.h"
#include "dupes/list_file.h"
#include "dupes/list_image.h"
#include "dupes/list_journal_keeper.h"
#include "settings/profile_win.h"
#include "settings/settings_file.h"
#include "tests/dupes/list_snapshot.h"
#include "tests/support/coordinator_process_win.h"
#include "tests/support/file_bytes.h"
#include "tests/support/mailslot_writer_win.h"
#include "tests/support/modal_script_win.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_records.h"
#include "tests/support/test_redis.h"
#include "tests/support/wait_until_win.h"
#include "util/journal.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int32_t ListSize = 400;  // small enough to purge again and again
constexpr uint32_t AdderId = 3000;
constexpr uint32_t FirstTesterId = 4000;
constexpr int TestsPerBatch = 6;
constexpr int AddsPerBatch = 10;

int Kills(int unset = 8) {
    const char* text = std::getenv("HARVEX_KILL_TRIES");
    const int kills = text != nullptr ? std::atoi(text) : 0;
    return kills > 0 ? kills : unset;
}

std::string Key(int n) {
    return "subject " + std::to_string(n) + " (" + std::to_string(n % 13 + 1) + "/13)";
}
std::string Poster(int n) {
    return "Poster " + std::to_string(n % 5) + " <p" + std::to_string(n % 5) + "@example.invalid>";
}
int32_t Lines(int n) {
    return 100 + n % 50;
}

// One thing the coordinator did, in the order it did it.
struct Step {
    enum Kind { Add, Test, Delete } kind;
    int n = 0;               // the entry Added or Tested
    std::string deletedKey;  // Delete: the key the viewer removed
    uint64_t counted = 0;    // Adds and Tests served up to and including this one
    bool duplicate = false;  // Test: the live answer
    bool answered = false;   // Test: its lookup gave an answer before the kill
};

// The lines of two states that differ: "-" only in was, "+" only in is (at most 10 of each).
std::string StateDifference(const std::string& was, const std::string& is) {
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::size_t at = 0;
        for (std::size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            out.push_back(text.substr(at, end - at));
        }
        return out;
    };
    std::vector<std::string> a = lines(was);
    std::vector<std::string> b = lines(is);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<std::string> gone;
    std::vector<std::string> come;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(gone));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(come));
    std::string out;
    for (const auto* side : {&gone, &come}) {
        const std::size_t shown = std::min<std::size_t>(side->size(), 10);
        for (std::size_t i = 0; i < shown; ++i) {
            out += (side == &gone ? "- " : "+ ") + (*side)[i] + "\n";
        }
        if (side->size() > shown) {
            out += "  (" + std::to_string(side->size() - shown) + " more)\n";
        }
    }
    return out;
}

class ListJournalKill : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::remove(SettingsFilePath());
        WritePrivateProfileStringA("dupe", "save", "1", SettingsFileName());
        WritePrivateProfileStringA("dupe", "count", std::to_string(ListSize).c_str(),
                                   SettingsFileName());
        fs::create_directory(home);
        // A list to start from, written as a clean close writes it.
        CreateDupeLists(strings);
        SubjectList->SetSize(ListSize);
        for (int i = 0; i < 300; ++i) {
            SubjectList->AddText(Key(-1 - i).c_str(), Poster(i).c_str(), Lines(i));
        }
        ASSERT_EQ(SaveList(*SubjectList, (home / SubjectListFileName).string()), std::nullopt);
    }
    void TearDown() override {
        coordinator.reset();
        fs::remove(SettingsFilePath());
    }
    static std::string SettingsFilePath() { return ProfileFilePath(SettingsFileName()); }
    InternedStr I(const std::string& text) { return strings.Intern(text.c_str())->text; }
    // A peer Adds and then Tests what it added, kills coming at random moments; then every
    // Add a Test found must be in the list (see the tests below).
    void KillsInLockStep(int kills);

    // The model starts where the coordinator will: from the files in the home, read as
    // it reads them.
    void LoadModel() {
        CreateDupeLists(strings);
        SubjectList->SetSize(ListSize);
        const fs::path copy = temp.Path() + "/model " + std::to_string(++copies);
        fs::create_directory(copy);
        for (const auto& entry : fs::directory_iterator(home)) {
            fs::copy_file(entry.path(), copy / entry.path().filename());
        }
        TListJournalKeeper reader(*SubjectList, (copy / SubjectListFileName).string(), "Subject",
                                  {});
        reader.Load();
    }
    // Applies a step to the model; a Test gives the model's answer.
    bool Apply(const Step& step) {
        TDupeStringManager& list = *SubjectList;
        switch (step.kind) {
            case Step::Add:
                list.Add(I(Key(step.n)), I(Poster(step.n)), Lines(step.n));
                return true;
            case Step::Test:
                return list.Test(I(Key(step.n)), I(Poster(step.n)), Lines(step.n), true);
            case Step::Delete:
                for (DupeEntry* e = list.FirstEntry(); e != nullptr;
                     e = TDupeStringManager::NextEntry(e)) {
                    if (step.deletedKey == e->text) {
                        list.RemoveEntry(e);
                        break;
                    }
                }
                return true;
        }
        return false;
    }

    // The peer and the viewer, until the coordinator is gone or stop is set: batches of
    // Adds and Tests with renewal, each Test answered through the lookup, and a Delete in
    // the viewer now and then.
    void Drive(std::vector<Step>& steps, std::atomic<bool>& stop, std::mt19937& random) {
        uint64_t counted = 0;
        for (int batch = 0; !stop; ++batch) {
            std::vector<Step> sent;
            for (int k = 0; k < AddsPerBatch; ++k) {
                const int n = nextKey++;
                if (!WriteRecord(DupeSlotName, Request(DupeOp::Add, ListKind::Subject, AdderId,
                                                       Key(n), Poster(n), Lines(n)))) {
                    // Gone: what this batch wrote before may have been served.
                    steps.insert(steps.end(), sent.begin(), sent.end());
                    return;
                }
                sent.push_back(Step{Step::Add, n, "", ++counted, false});
            }
            for (int t = 0; t < TestsPerBatch; ++t) {
                // Mostly entries added lately (renewed, so kept from the purge), now and
                // then one long gone or never added.
                const int n = t == 0 ? nextKey + 5 : nextKey - 1 - static_cast<int>(random() % 120);
                DupeRequest test = Request(DupeOp::Test, ListKind::Subject, FirstTesterId + t,
                                           Key(n), Poster(n), Lines(n));
                test.renew = 1;
                if (!WriteRecord(DupeSlotName, test)) {
                    steps.insert(steps.end(), sent.begin(), sent.end());
                    return;
                }
                sent.push_back(Step{Step::Test, n, "", ++counted, false});
            }
            for (int t = 0; t < TestsPerBatch; ++t) {
                const auto answer =
                    coordinator->Lookup(FirstTesterId + t, std::chrono::milliseconds(3000));
                if (!answer || *answer == LookupResult::NoAnswer) {
                    // Gone: the Tests not answered are still steps it may have served.
                    steps.insert(steps.end(), sent.begin(), sent.end());
                    return;
                }
                sent[AddsPerBatch + t].duplicate = *answer == LookupResult::Duplicate;
                sent[AddsPerBatch + t].answered = true;
            }
            steps.insert(steps.end(), sent.begin(), sent.end());
            if (batch % 7 == 3 && !ViewerDelete(steps, counted)) {
                return;
            }
        }
    }
    // Opens the viewer, deletes its first row and closes it.
    bool ViewerDelete(std::vector<Step>& steps, uint64_t counted) {
        coordinator->MenuCommand(CM_DUPE_SUBJECT_LIST);
        HWND viewer = nullptr;
        if (!WaitUntil(
                [&] { return (viewer = coordinator->Window("Dupe List Viewer")) != nullptr; })) {
            return false;
        }
        SendDlgItemMessageA(viewer, IDC_DUPE_ROWS, LB_SETCURSEL, 0, 0);
        PostMessageA(viewer, WM_COMMAND, MAKEWPARAM(IDC_DUPE_DELETE, BN_CLICKED), 0);
        HWND box = nullptr;
        if (!WaitUntil([&] { return (box = coordinator->Window("Confirm")) != nullptr; })) {
            return false;
        }
        // "Remove KEY from dupe list ?"
        const std::string text = MessageBoxText(box);
        const std::string head = "Remove ";
        const std::string tail = " from dupe list ?";
        if (text.size() <= head.size() + tail.size()) {
            return false;
        }
        steps.push_back(Step{Step::Delete, 0,
                             text.substr(head.size(), text.size() - head.size() - tail.size()),
                             counted, false});
        PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
        if (!WaitUntil([&] { return !IsWindow(box); })) {
            return false;
        }
        PostMessageA(viewer, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return WaitUntil([&] { return !IsWindow(viewer); });
    }
    // Adds and Tests served before a pass ended, as the panel's counters show them.
    uint64_t CountedOnPanel() const {
        return std::strtoull(coordinator->ItemText(IDC_SUBJECT_ADDS).c_str(), nullptr, 10) +
               std::strtoull(coordinator->ItemText(IDC_SUBJECT_TESTS).c_str(), nullptr, 10);
    }
    // The state the coordinator saved at its clean close: the list file and the counter
    // its cut file keeps.
    std::string SavedState() {
        TStringManager other{sizeof(StringNode), 10};
        TDupeStringManager list(other);
        list.SetSize(ListSize);
        const InternedStr na = NaString;
        NaString = other.Intern("n/a")->text;
        ReadListFile(list, (home / SubjectListFileName).string());
        const ListCuts cuts = ReadListCuts((home / "dupesubj.cut").string());
        list.ageCounter = cuts.newest ? cuts.newest->ageCounter : -1;
        const std::string state = SortedListSnapshot(list);
        NaString = na;
        return state;
    }

    TempDir temp;
    const fs::path home{temp.Path() + "/home"};
    TStringManager strings{sizeof(StringNode), 10};
    std::unique_ptr<CoordinatorProcess> coordinator;
    int nextKey = 0;
    int copies = 0;
};

TEST_F(ListJournalKill, ARestartAfterAKillHasEveryChangeServedAPassBeforeIt) {
    const int kills = Kills();
    std::mt19937 random(12345);
    int lostOverAll = 0;
    uint64_t servedOverAll = 0;
    for (int k = 0; k < kills && !HasFatalFailure(); ++k) {
        LoadModel();
        coordinator = CoordinatorProcess::Start(home.string());
        ASSERT_NE(coordinator, nullptr);
        std::vector<Step> steps;
        std::atomic<bool> stop{false};
        std::thread peer([&] { Drive(steps, stop, random); });
        // Kill points spread over a few seconds of work, rewrites and viewer Deletes.
        const auto delay = std::chrono::milliseconds(300 + random() % 2500);
        std::this_thread::sleep_for(delay);
        const uint64_t durable = CountedOnPanel();
        coordinator->Kill();
        stop = true;
        peer.join();

        // The live answers are the model's: the model is the coordinator.
        std::vector<std::string> states;
        std::size_t firstRequired = 0;  // the last step the panel counted must be in
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const bool answer = Apply(steps[i]);
            // A Test served before the kill whose lookup the kill cut off has no live
            // answer to compare.
            if (steps[i].kind == Step::Test && steps[i].answered && steps[i].counted <= durable) {
                EXPECT_EQ(answer, steps[i].duplicate) << "kill " << k << ", step " << i;
            }
            if (steps[i].kind != Step::Delete && steps[i].counted <= durable) {
                firstRequired = i + 1;
            }
            states.push_back(SortedListSnapshot(*SubjectList));
        }
        coordinator = CoordinatorProcess::Start(home.string());
        ASSERT_NE(coordinator, nullptr);
        ASSERT_EQ(coordinator->Close(true), 0);
        coordinator.reset();
        const std::string saved = SavedState();
        // states[i] is the state after step i; before the first step, the model as loaded.
        int matched = -1;
        for (std::size_t i = firstRequired == 0 ? 0 : firstRequired - 1; i < states.size(); ++i) {
            if (states[i] == saved) {
                matched = static_cast<int>(i);
                break;
            }
        }
        std::printf(
            "kill %d after %lld ms: %zu steps sent, %llu counted before a pass ended, "
            "restart has the state after step %d\n",
            k, static_cast<long long>(delay.count()), steps.size(),
            static_cast<unsigned long long>(durable), matched);
        servedOverAll += durable;
        if (matched < 0) {
            ++lostOverAll;
            const std::size_t from = firstRequired == 0 ? 0 : firstRequired - 1;
            ADD_FAILURE() << "kill " << k
                          << ": the restart's list is no state served from the last step the "
                             "panel counted on; against the state after step "
                          << from << ":\n"
                          << (from < states.size() ? StateDifference(states[from], saved) : "")
                          << "against the last state:\n"
                          << (states.empty() ? "" : StateDifference(states.back(), saved));
        }
    }
    std::printf("%d kills: %llu requests served a pass before a kill, lost at %d kills\n", kills,
                static_cast<unsigned long long>(servedOverAll), lostOverAll);
}

// The peer's Adds in lock-step: each Add is followed by a Test of what it added, so that a
// "duplicate" proves the coordinator served the Add and showed it. Every kill comes at a
// random moment of that; the list is large enough that no purge takes an Add back (an Add
// and a renewing Test are two stamps, some 12,000 a kill at most).
void ListJournalKill::KillsInLockStep(int kills) {
    constexpr int32_t Keeps = 4000000;
    WritePrivateProfileStringA("dupe", "count", std::to_string(Keeps).c_str(), SettingsFileName());
    std::mt19937 random(54321);
    std::vector<std::vector<int>> answered(kills);  // per kill: the Adds a Test found
    for (int k = 0; k < kills && !HasFatalFailure(); ++k) {
        coordinator = CoordinatorProcess::Start(home.string());
        ASSERT_NE(coordinator, nullptr);
        std::atomic<bool> stop{false};
        std::thread peer([&] {
            while (!stop) {
                const int n = nextKey++;
                if (!WriteRecord(DupeSlotName, Request(DupeOp::Add, ListKind::Subject, AdderId,
                                                       Key(n), Poster(n), Lines(n))) ||
                    !WriteRecord(DupeSlotName,
                                 Request(DupeOp::Test, ListKind::Subject, FirstTesterId, Key(n),
                                         Poster(n), Lines(n)))) {
                    return;
                }
                const auto answer =
                    coordinator->Lookup(FirstTesterId, std::chrono::milliseconds(3000));
                if (!answer || *answer == LookupResult::NoAnswer) {
                    return;
                }
                if (*answer == LookupResult::Duplicate) {
                    answered[k].push_back(n);
                }
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50 + random() % 1500));
        coordinator->Kill();
        stop = true;
        peer.join();
    }
    coordinator = CoordinatorProcess::Start(home.string());
    ASSERT_NE(coordinator, nullptr);
    ASSERT_EQ(coordinator->Close(true), 0);
    coordinator.reset();

    TStringManager other{sizeof(StringNode), 10};
    TDupeStringManager list(other);
    list.SetSize(Keeps);
    const InternedStr na = NaString;
    NaString = other.Intern("n/a")->text;
    ReadListFile(list, (home / SubjectListFileName).string());
    std::size_t lostOverAll = 0;
    std::size_t answeredOverAll = 0;
    for (int k = 0; k < kills; ++k) {
        std::vector<int> lost;
        for (int n : answered[k]) {
            if (!list.Test(other.Intern(Key(n).c_str())->text,
                           other.Intern(Poster(n).c_str())->text, Lines(n), false)) {
                lost.push_back(n);
            }
        }
        answeredOverAll += answered[k].size();
        lostOverAll += lost.size();
        EXPECT_TRUE(lost.empty()) << "kill " << k << ": " << lost.size() << " of "
                                  << answered[k].size() << " answered Adds lost, the first "
                                  << Key(lost.empty() ? 0 : lost[0]);
    }
    NaString = na;
    EXPECT_GT(answeredOverAll, 0u);
    std::printf("%d kills: %zu Adds a Test found, %zu of them lost\n", kills, answeredOverAll,
                lostOverAll);
}

TEST_F(ListJournalKill, EveryAddATestFoundSurvivesTheKillsAfterIt) {
    KillsInLockStep(Kills(20));
}

// The same with sharing on, against a redis-server of the test's own: publishing the
// served Adds takes nothing from what the journal keeps.
TEST_F(ListJournalKill, EveryAddATestFoundSurvivesTheKillsAfterItWithSharingOn) {
    std::string whyNot;
    const std::optional<TestRedis> redis = TestRedis::FromEnvironment(whyNot);
    ASSERT_TRUE(redis) << whyNot;
    const auto put = [](const char* key, const std::string& value) {
        WritePrivateProfileStringA("share", key, value.c_str(), SettingsFileName());
    };
    put("enabled", "1");
    put("host", "127.0.0.1");
    put("port", std::to_string(redis->Port()));
    put("user", "harvex");
    put("password", redis->Password("harvex"));
    put("group", "killed");
    put("connect_timeout_ms", "500");
    KillsInLockStep(Kills(10));
}

// A journal damaged in the middle, found while the lists load (before the window exists):
// the trace and the notice line say so once the window is there.
TEST_F(ListJournalKill, ADamagedJournalFoundAtStartIsToldOnTheMainWindow) {
    {
        Journal journal;
        ASSERT_EQ(journal.Create((home / "dupesubj.1.jnl").string()), std::nullopt);
        for (const char* record : {"first record", "second record", "third record"}) {
            journal.Append(record);
        }
        ASSERT_EQ(journal.Close(), std::nullopt);
    }
    std::string bytes = ReadFileBytes((home / "dupesubj.1.jnl").string());
    bytes[JournalFrameBytes + 3] ^= 0x55;
    ASSERT_TRUE(WriteFileBytes((home / "dupesubj.1.jnl").string(), bytes));
    coordinator = CoordinatorProcess::Start(home.string());
    ASSERT_NE(coordinator, nullptr);
    const std::string told = "dupesubj.1.jnl cannot be read past byte 0";
    std::string shown;
    EXPECT_TRUE(WaitUntil([&] {
        shown = coordinator->ItemText(IDC_NOTICES);
        return shown.find(told) != std::string::npos;
    })) << shown;
    EXPECT_NE(shown.find("the 2 whole records found after it were dropped"), std::string::npos)
        << shown;
    const std::vector<std::string> lines = coordinator->TraceLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(told) != std::string::npos;
    }));
    EXPECT_EQ(coordinator->Close(true), 0);
    coordinator.reset();
    EXPECT_TRUE(fs::exists(home / "dupesubj.1.jnl.damaged"));
}

// A folder in the journal's place: the write fails, the main window says so with the
// file and the reason, and once the folder is gone the next write clears it.
TEST_F(ListJournalKill, AFailedJournalWriteIsShownOnTheMainWindowUntilTheNextGoodOne) {
    const fs::path journal = home / "dupesubj.1.jnl";
    fs::create_directory(journal);
    coordinator = CoordinatorProcess::Start(home.string());
    ASSERT_NE(coordinator, nullptr);
    auto addAndServe = [&](const std::string& key) {
        ASSERT_TRUE(WriteRecord(DupeSlotName, Request(DupeOp::Add, ListKind::Subject, AdderId, key,
                                                      Poster(1), Lines(1))));
        EXPECT_EQ(coordinator->Lookup(999), LookupResult::NoAnswer);
    };
    addAndServe("kept in memory");
    std::string shown;
    ASSERT_TRUE(WaitUntil([&] {
        shown = coordinator->ItemText(IDC_NOTICES);
        return shown.find("Could not write the subject list's journal") != std::string::npos;
    })) << shown;
    EXPECT_NE(shown.find("dupesubj.1.jnl: "), std::string::npos) << shown;

    fs::remove(journal);
    addAndServe("written at last");
    EXPECT_TRUE(WaitUntil([&] {
        shown = coordinator->ItemText(IDC_NOTICES);
        return shown.find("journal") == std::string::npos;
    })) << shown;
    EXPECT_EQ(coordinator->Close(true), 0);
    coordinator.reset();
    EXPECT_FALSE(fs::exists(journal)) << "the clean close leaves no journal";
    const std::string saved = ReadFileBytes((home / SubjectListFileName).string());
    EXPECT_NE(saved.find("kept in memory"), std::string::npos);
    EXPECT_NE(saved.find("written at last"), std::string::npos);
}

}  // namespace
