// The coordinator killed while it saves its subject list, at many points of the periodic
// rewrite (after the 101st Add) and of the save at exit: afterwards the list file holds
// the old list or the new one, whole, a temporary file left behind is never read as the
// list, and a restart has the old list with the Adds served before the kill, from the
// list file and its journal. HARVEX_KILL_TRIES sets the kill points per save (10 when not
// set).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dupes/list_file.h"
#include "settings/profile_win.h"
#include "settings/settings_file.h"
#include "tests/support/coordinator_process_win.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_error_print.h"
#include "tests/support/mailslot_writer_win.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_records.h"
#include "tests/support/wait_until_win.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr uint32_t PeerId = 4242;
constexpr int OldEntries = 2048;
constexpr int PeriodicAdds = 101;
constexpr int ExitAdds = 50;

std::string Contents(const fs::path& path) {
    return ReadFileBytes(path.string());
}

// The file's size, as the system has it at this moment; 0 when it is missing.
std::size_t FileSize(const fs::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.string().c_str(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    return data.nFileSizeLow;
}

int KillTries() {
    const char* text = std::getenv("HARVEX_KILL_TRIES");
    const int tries = text != nullptr ? std::atoi(text) : 0;
    return tries > 0 ? tries : 10;
}

// Long entries, as real subjects and posters are.
std::string OldKey(int i) {
    return "old subject " + std::to_string(i) + " " + std::string(180, 'a' + i % 26) + " (1/1)";
}
std::string NewKey(int i) {
    return "new subject " + std::to_string(i) + " " + std::string(180, 'n') + ".zip";
}
std::string Poster(int i) {
    return "Poster " + std::to_string(i % 97) + " <poster" + std::to_string(i % 97) +
           "@example.invalid>";
}
int32_t Lines(int i) {
    return 100 + i % 900;
}

DupeRequest AddOf(int i) {
    return Request(DupeOp::Add, ListKind::Subject, PeerId, NewKey(i), Poster(i), Lines(i));
}
DupeRequest SyncTest() {
    DupeRequest test = Request(DupeOp::Test, ListKind::Subject, PeerId, "no such subject");
    test.renew = 0;
    return test;
}

// The coordinator's subject list, kept alongside in this process: the same file and the
// same adds give the same list, and SaveList writes it as the coordinator would. (The
// coordinator's Tests of an absent subject, not renewed, change nothing: the list is
// purged by the first add already.)
class ListModel {
  public:
    explicit ListModel(const fs::path& file) {
        CreateDupeLists(strings);
        LoadList(*SubjectList, file.string());
    }
    void Add(int i) { SubjectList->Add(Intern(NewKey(i)), Intern(Poster(i)), Lines(i)); }
    std::string Saved(const fs::path& scratch) {
        EXPECT_EQ(SaveList(*SubjectList, scratch.string()), std::nullopt);
        return Contents(scratch);
    }
    // The list saved after each number of Adds from 0 to adds.
    std::vector<std::string> SavedAfterEach(int adds, const fs::path& scratch) {
        std::vector<std::string> saved{Saved(scratch)};
        for (int i = 0; i < adds; ++i) {
            Add(i);
            saved.push_back(Saved(scratch));
        }
        return saved;
    }

  private:
    InternedStr Intern(const std::string& text) { return strings.Intern(text.c_str())->text; }
    TStringManager strings{sizeof(StringNode), 10};
};

enum class Outcome { Old, New, Torn };

// When a save ran, measured from the request that starts it: its temporary file first seen
// and the save over (the temporary file gone, or the process ended).
struct SaveWindow {
    Clock::duration start{};
    Clock::duration end{};
};

// Where to kill next. How long a save takes to start varies from run to run (under load
// by tens of milliseconds, at exit by more), so the kill point follows the outcomes: later
// after a kill that found the old list, earlier after one that found the new. The step
// doubles while the outcome stays the same, since the save may start far from where the
// first one did, and halves when the outcome turns, down to half the save's length, so
// that the kills gather around the moment the new file takes the old one's place, on both
// sides of it.
class KillPoints {
  public:
    explicit KillPoints(const SaveWindow& window)
        : delay(window.start),
          step(std::max<Clock::duration>(window.start / 2, std::chrono::milliseconds(1))),
          smallest(std::max<Clock::duration>((window.end - window.start) / 2,
                                             std::chrono::microseconds(200))) {}

    Clock::duration Next() const { return delay; }
    void Found(Outcome outcome) {
        const bool later = outcome == Outcome::Old;
        if (any) {
            step = later != wentLater ? std::max(step / 2, smallest) : step * 2;
        }
        any = true;
        wentLater = later;
        delay = later ? delay + step : std::max(delay - step, Clock::duration::zero());
    }

  private:
    Clock::duration delay;
    Clock::duration step;
    Clock::duration smallest;
    bool any = false;
    bool wentLater = false;
};

struct Tally {
    int old = 0;
    int fresh = 0;
    int torn = 0;
    int temporaryLeft = 0;
};

class ListKill : public ::testing::Test {
  protected:
    void SetUp() override {
        home = temp.Path();
        list = home / SubjectListFileName;
        temporary = home / (std::string(SubjectListFileName) + ".tmp");
        fs::remove(SettingsFilePath());
        WritePrivateProfileStringA("dupe", "save", "1", SettingsFileName());

        TStringManager strings(sizeof(StringNode), 10);
        CreateDupeLists(strings);
        for (int i = 0; i < OldEntries; ++i) {
            SubjectList->AddText(OldKey(i).c_str(), Poster(i).c_str(), Lines(i));
        }
        ASSERT_EQ(SaveList(*SubjectList, list.string()), std::nullopt);
        oldList = Contents(list);
        ASSERT_GT(oldList.size(), 400000u);
    }
    void TearDown() override {
        coordinator.reset();
        fs::remove(SettingsFilePath());
    }
    static std::string SettingsFilePath() { return ProfileFilePath(SettingsFileName()); }

    // The list file's journals and cut file, which a run leaves when it is killed.
    void RemoveJournals() {
        for (const auto& entry : fs::directory_iterator(home)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("dupesubj.", 0) == 0 && name != SubjectListFileName) {
                fs::remove(entry.path());
            }
        }
    }
    // A fresh coordinator on the old list, with the first adds served.
    void StartOnOldList(int adds) {
        RemoveJournals();
        ASSERT_TRUE(WriteFileBytes(list.string(), oldList));
        coordinator = CoordinatorProcess::Start(home.string());
        ASSERT_NE(coordinator, nullptr);
        for (int i = 0; i < adds; ++i) {
            ASSERT_TRUE(WriteRecord(DupeSlotName, AddOf(i)));
        }
        ASSERT_TRUE(WriteRecord(DupeSlotName, SyncTest()));
        ASSERT_EQ(coordinator->Lookup(PeerId, std::chrono::milliseconds(20000)),
                  LookupResult::NotDuplicate);
    }
    // The last add and a Test, and a lookup posted to serve them: the pass saves the list.
    void StartPeriodicSave() {
        ASSERT_TRUE(WriteRecord(DupeSlotName, AddOf(PeriodicAdds - 1)));
        ASSERT_TRUE(WriteRecord(DupeSlotName, SyncTest()));
        static const UINT lookup = RegisterWindowMessageA(LookupMessageName);
        PostMessageA(coordinator->Frame(), lookup, 0, PeerId);
    }
    // Yes to the close question; returns when the question is gone, which is when the
    // coordinator starts to serve what waits and then to save its settings and its lists.
    Clock::time_point StartExitSave() {
        const HWND box = AnswerCloseYes();
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
        while (box != nullptr && IsWindow(box) && Clock::now() < deadline) {
        }
        return Clock::now();
    }
    // The close question, answered Yes; returns its window, none when it did not come.
    HWND AnswerCloseYes() {
        PostMessageA(coordinator->Frame(), WM_CLOSE, 0, 0);
        HWND box = nullptr;
        EXPECT_TRUE(WaitUntil([&] {
            box = coordinator->Window("Confirm");
            return box != nullptr;
        }));
        if (box != nullptr) {
            PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
        }
        return box;
    }
    // Watches the save that started at from until over() holds.
    SaveWindow Watch(Clock::time_point from, const std::function<bool()>& over) {
        SaveWindow window;
        bool seen = false;
        const Clock::time_point deadline = from + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            const bool present =
                GetFileAttributesA(temporary.string().c_str()) != INVALID_FILE_ATTRIBUTES;
            if (present && !seen) {
                seen = true;
                window.start = Clock::now() - from;
            }
            if ((seen && !present) || over()) {
                break;
            }
        }
        window.end = Clock::now() - from;
        if (!seen) {
            window.start = window.end;
        }
        return window;
    }
    void KillAfter(Clock::duration delay, Clock::time_point from) {
        while (Clock::now() - from < delay) {
        }
        coordinator->Kill();
        coordinator.reset();
    }
    Outcome Look(const std::string& newList, Tally& tally) {
        if (fs::exists(temporary)) {
            tally.temporaryLeft += 1;
        }
        const std::string now = Contents(list);
        if (now == oldList) {
            tally.old += 1;
            return Outcome::Old;
        }
        if (now == newList) {
            tally.fresh += 1;
            return Outcome::New;
        }
        tally.torn += 1;
        return Outcome::Torn;
    }
    // Starts a coordinator on what the kill left, temporary file included, and closes it:
    // it must have read the list file and its journal, never the temporary file, so that
    // the list saved at exit is the old list with some of the Adds that were served (as
    // many as had reached the journal), and its save takes the place of the temporary file.
    void RestartReadsTheListOnly(const std::vector<std::string>& served) {
        coordinator = CoordinatorProcess::Start(home.string());
        ASSERT_NE(coordinator, nullptr);
        EXPECT_EQ(coordinator->Close(true), 0);
        coordinator.reset();
        const std::string saved = Contents(list);
        EXPECT_NE(std::find(served.begin(), served.end(), saved), served.end())
            << "the list saved at exit is the old list with Adds that were served";
        EXPECT_FALSE(fs::exists(temporary));
    }
    // Kills the coordinator in each of KillTries() saves begun by begin (which returns the
    // moment the save was asked for): each time, the file must hold the old list or the new
    // one. A kill that leaves the temporary file is followed (the first two times) by a
    // run that must read the list file only.
    void KillRepeatedly(const char* save, const SaveWindow& window, const std::string& newList,
                        const std::vector<std::string>& served,
                        const std::function<Clock::time_point()>& begin) {
        const int tries = KillTries();
        KillPoints points(window);
        Tally tally;
        for (int k = 0; k < tries && !HasFatalFailure(); ++k) {
            const Clock::time_point from = begin();
            KillAfter(points.Next(), from);
            const Outcome outcome = Look(newList, tally);
            EXPECT_NE(outcome, Outcome::Torn) << "kill " << k;
            points.Found(outcome);
            if (fs::exists(temporary) && tally.temporaryLeft <= 2) {
                RestartReadsTheListOnly(served);
            }
        }
        Report(save, tries, tally, window);
        EXPECT_GT(tally.old, 0) << "no kill came before the save ended";
        EXPECT_GT(tally.fresh, 0) << "no kill came after the save";
    }
    void Report(const char* save, int tries, const Tally& tally, const SaveWindow& window) {
        using std::chrono::microseconds;
        std::printf(
            "%s save: ran from %lld to %lld us; %d kills: old list %d, new list %d, "
            "torn %d; temporary file left %d\n",
            save,
            static_cast<long long>(std::chrono::duration_cast<microseconds>(window.start).count()),
            static_cast<long long>(std::chrono::duration_cast<microseconds>(window.end).count()),
            tries, tally.old, tally.fresh, tally.torn, tally.temporaryLeft);
    }

    TempDir temp;
    fs::path home;
    fs::path list;
    fs::path temporary;
    std::string oldList;
    std::unique_ptr<CoordinatorProcess> coordinator;
};

TEST_F(ListKill, AKillDuringThePeriodicSaveLeavesTheOldOrTheNewListWhole) {
    ListModel model(list);
    const std::vector<std::string> served =
        model.SavedAfterEach(PeriodicAdds, home / "expected.lst");
    const std::string newList = served.back();
    ASSERT_TRUE(newList != oldList);

    // When the save runs if nothing stops it.
    StartOnOldList(PeriodicAdds - 1);
    const Clock::time_point posted = Clock::now();
    StartPeriodicSave();
    const SaveWindow window = Watch(posted, [&] { return FileSize(list) != oldList.size(); });
    ASSERT_TRUE(WaitUntil([&] { return Contents(list) == newList; }));
    coordinator.reset();

    KillRepeatedly("periodic", window, newList, served, [&] {
        StartOnOldList(PeriodicAdds - 1);
        const Clock::time_point from = Clock::now();
        StartPeriodicSave();
        return from;
    });
}

TEST_F(ListKill, AKillDuringTheExitSaveLeavesTheOldOrTheNewListWhole) {
    ListModel model(list);
    const std::vector<std::string> served = model.SavedAfterEach(ExitAdds, home / "expected.lst");
    const std::string newList = served.back();

    StartOnOldList(ExitAdds);
    const Clock::time_point answered = StartExitSave();
    const SaveWindow window = Watch(answered, [&] { return !coordinator->IsRunning(); });
    ASSERT_TRUE(WaitUntil([&] { return !coordinator->IsRunning(); }));
    coordinator.reset();
    ASSERT_TRUE(Contents(list) == newList);

    KillRepeatedly("exit", window, newList, served, [&] {
        StartOnOldList(ExitAdds);
        return StartExitSave();
    });
}

TEST_F(ListKill, AStaleTemporaryFileIsNeverReadAsTheList) {
    ASSERT_TRUE(WriteFileBytes(temporary.string(), "1 stale entry\r\n"));
    RestartReadsTheListOnly({oldList});
}

}  // namespace
