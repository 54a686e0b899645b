#include "coord/request_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "coord/coord_service.h"
#include "dupes/dupe_list.h"
#include "dupes/dupe_settings.h"
#include "dupes/list_file.h"
#include "share/dupe_lists_target.h"
#include "tests/coord/coord_stand_ins.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_records.h"
#include "util/journal.h"

namespace {

namespace fs = std::filesystem;

// Process ids. Most tests let one process add or advise and the other ask, since advice counts
// only for a process other than its giver.
constexpr uint32_t A = 100;
constexpr uint32_t B = 200;

// Builds the chain before reading the count, so that a test need not know whether the list was
// used before.
int32_t Entries(TDupeStringManager* list) {
    list->BuildChain();
    return list->EntryCount();
}

class RequestServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Saving is on for both lists, as LoadLists and SaveLists pass over a list whose setting
        // is off. Tests that need one list alone turn the other off.
        cfg::dupe::save = 1;
        cfg::dupe_file::save = 1;
        CreateDupeLists(strings);
        MakeService();
    }
    void TearDown() override {
        // The settings outlive the fixture, so they are put back for whatever test runs next in
        // the process.
        cfg::dupe::save = 0;
        cfg::dupe_file::save = 0;
    }
    // The service belongs to the coordinator. Both are set together, so that the plain pointer
    // never outlives the object it points into.
    void MakeService() {
        coord = std::make_unique<TCoordService>(host, slots, strings, SubjectPath(), FilePath(),
                                                (dir / "news.log").string());
        service = &coord->Requests();
    }
    // Whether a lookup ran a pass over the hello and log slots.
    bool PassRan() const { return slots.Reads(Slot::Hellos) != 0; }
    std::string SubjectPath() const { return (dir / SubjectListFileName).string(); }
    std::string FilePath() const { return (dir / FileListFileName).string(); }

    // Serves the Test of pid and collects its answer as the instance would.
    LookupResult TestAndLook(ListKind kind, uint32_t pid, const char* name,
                             uint32_t adviseKey = 7) {
        // The Test goes through the slot rather than to ServeRequest, so the lookup itself has to
        // read and serve it. Requests queued earlier are served first.
        slots.Put(Slot::Requests, Request(DupeOp::Test, kind, pid, name, "poster", 40, adviseKey));
        return coord->EvDupeLookup(pid);
    }

    TempDir temp;
    const fs::path dir{temp.Path()};
    TStringManager strings{sizeof(StringNode), 10};
    StandInHost host;
    StandInSlots slots;
    std::unique_ptr<TCoordService> coord;
    TRequestService* service = nullptr;
};

TEST_F(RequestServiceTest, AddThenTestFindsTheEntryInItsOwnKindOnly) {
    service->ServeRequest(Request(DupeOp::Add, ListKind::Subject, A, "Subject one"));
    service->ServeRequest(Request(DupeOp::Add, ListKind::File, A, "file.rar"));
    EXPECT_EQ(TestAndLook(ListKind::Subject, B, "Subject one"), LookupResult::Duplicate);
    EXPECT_EQ(TestAndLook(ListKind::File, B, "file.rar"), LookupResult::Duplicate);
    EXPECT_EQ(TestAndLook(ListKind::File, B, "Subject one"), LookupResult::NotDuplicate);
    EXPECT_EQ(TestAndLook(ListKind::Subject, B, "Subject two"), LookupResult::NotDuplicate);
    EXPECT_EQ(service->Counters().subjectAdds, 1);
    EXPECT_EQ(service->Counters().fileAdds, 1);
    // Tests are counted by the kind asked, found or not: one hit and one miss for subjects, and
    // the same for files.
    EXPECT_EQ(service->Counters().subjectTests, 2);
    EXPECT_EQ(service->Counters().fileTests, 2);
}

// The advice rule, case by case: who advised what, who tests, and the answer. An advice
// covers only a Test of the same name, subject, poster and advise key, from another
// process; a file's name comes under many subjects, by many posters.
TEST_F(RequestServiceTest, AdviceOfAnotherProcessMakesADuplicate) {
    // The tester, kind, texts and key of one Test, with the answer it must get; what is printed
    // when a case fails.
    struct Case {
        const char* what;
        uint32_t tester;
        ListKind kind;
        const char* name;
        const char* subject;  // null: the name
        const char* from;
        uint32_t adviseKey;
        LookupResult expected;
    };
    // The file advice gets a subject unlike its name, so that the cases can change the subject
    // while the file name stays the same.
    DupeRequest fileAdvice = Request(DupeOp::Advise, ListKind::File, B, "fetching.rar");
    SetFieldText(fileAdvice.subjectText, "Holiday pictures (1/3)");
    // One process gives advice for both kinds here, and both count below: file advice does not
    // replace subject advice.
    service->ServeRequest(Request(DupeOp::Advise, ListKind::Subject, B, "Being fetched"));
    service->ServeRequest(fileAdvice);
    const Case cases[] = {
        {"another process, same item", A, ListKind::Subject, "Being fetched", nullptr, "poster", 7,
         LookupResult::Duplicate},
        {"the adviser itself", B, ListKind::Subject, "Being fetched", nullptr, "poster", 7,
         LookupResult::NotDuplicate},
        {"another advise key", A, ListKind::Subject, "Being fetched", nullptr, "poster", 8,
         LookupResult::NotDuplicate},
        {"another text", A, ListKind::Subject, "Something else", nullptr, "poster", 7,
         LookupResult::NotDuplicate},
        {"another poster", A, ListKind::Subject, "Being fetched", nullptr, "someone else", 7,
         LookupResult::NotDuplicate},
        {"file advice, file test", A, ListKind::File, "fetching.rar", "Holiday pictures (1/3)",
         "poster", 7, LookupResult::Duplicate},
        {"the same file name under another subject", A, ListKind::File, "fetching.rar",
         "Concert recordings (1/3)", "poster", 7, LookupResult::NotDuplicate},
        {"the same file by another poster", A, ListKind::File, "fetching.rar",
         "Holiday pictures (1/3)", "someone else", 7, LookupResult::NotDuplicate},
        {"subject advice does not cover files", A, ListKind::File, "Being fetched", nullptr,
         "poster", 7, LookupResult::NotDuplicate},
    };
    for (const Case& c : cases) {
        DupeRequest test = Request(DupeOp::Test, c.kind, c.tester, c.name, c.from, 40, c.adviseKey);
        // Without a subject of its own the Test keeps the one Request filled in, which is the
        // name.
        if (c.subject != nullptr) {
            SetFieldText(test.subjectText, c.subject);
        }
        slots.Put(Slot::Requests, test);
        EXPECT_EQ(coord->EvDupeLookup(c.tester), c.expected) << c.what;
    }
    // The advised answer does not consult the list: it gained nothing from the Tests.
    EXPECT_EQ(Entries(SubjectList), 0);
}

TEST_F(RequestServiceTest, OnlyTheLatestAdviceOfAProcessCountsAndAGoodbyeKeepsIt) {
    service->ServeRequest(Request(DupeOp::Advise, ListKind::Subject, B, "First"));
    // Replaces the advice on "First", because process and kind are the same; only one advice is
    // held for each such pair.
    service->ServeRequest(Request(DupeOp::Advise, ListKind::Subject, B, "Second"));
    coord->HandleHello(Hello(B, "news.b", 0));  // a goodbye keeps the advice
    EXPECT_EQ(TestAndLook(ListKind::Subject, A, "First"), LookupResult::NotDuplicate);
    EXPECT_EQ(TestAndLook(ListKind::Subject, A, "Second"), LookupResult::Duplicate);
}

// The rewrite is asked by the 101st Add and starts at the end of the pass, on a thread of
// its own; the journal has every change from the first pass on.
TEST_F(RequestServiceTest, TheHundredAndFirstAddRewritesTheListsAtTheEndOfThePass) {
    // From here on the lists have their journals, which the helper below needs in order to wait
    // for a rewrite.
    service->LoadLists();
    // Waits for the rewrite of each list, then runs one more pass, so that the files are looked at
    // only after the coordinator has dealt with its end. Where no rewrite is under way the wait
    // returns at once.
    auto rewritten = [&] {
        for (ListKind kind : {ListKind::Subject, ListKind::File}) {
            (kind == ListKind::Subject ? service->SubjectListFile() : service->FileListFile())
                .Journal()
                ->WaitForRewrite();
        }
        coord->ServiceMailslots();
    };
    // Fifty Adds go to each list, and the count runs over both together. The 300 requests hold
    // only 100 Adds, so the limit is not yet passed.
    for (int i = 1; i <= 100; ++i) {
        service->ServeRequest(Request(DupeOp::Add, i % 2 ? ListKind::Subject : ListKind::File, A,
                                      ("item " + std::to_string(i)).c_str()));
        service->ServeRequest(Request(DupeOp::Test, ListKind::Subject, A, "tests do not count"));
        service->ServeRequest(Request(DupeOp::Advise, ListKind::File, A, "nor advice"));
    }
    // With exactly 100 Adds the pass writes the journals only; the list files do not exist yet.
    coord->ServiceMailslots();
    EXPECT_FALSE(fs::exists(SubjectPath()));
    EXPECT_TRUE(fs::exists(dir / "dupesubj.1.jnl"));
    EXPECT_TRUE(fs::exists(dir / "dupefile.1.jnl"));
    service->ServeRequest(Request(DupeOp::Add, ListKind::Subject, A, "item 101"));
    EXPECT_FALSE(fs::exists(SubjectPath())) << "not in the middle of a pass";
    coord->ServiceMailslots();
    rewritten();
    EXPECT_TRUE(fs::exists(SubjectPath()));
    EXPECT_TRUE(fs::exists(FilePath()));
    EXPECT_FALSE(fs::exists(dir / "dupesubj.1.jnl")) << "the list file has all it held";
    EXPECT_EQ(host.lines,
              (std::vector<std::string>{"Saving Dupe Subject List", "Saving Dupe File List"}));
    // Removed so that its return shows a second rewrite.
    fs::remove(SubjectPath());
    // The count began again with the rewrite, so 100 more are not enough. An Add of a text the
    // list already holds counts like any other.
    for (int i = 0; i < 100; ++i) {
        service->ServeRequest(Request(DupeOp::Add, ListKind::Subject, A, "again"));
    }
    coord->ServiceMailslots();
    rewritten();
    EXPECT_FALSE(fs::exists(SubjectPath()));
    // The 101st since the last rewrite, which makes the next pass start another.
    service->ServeRequest(Request(DupeOp::Add, ListKind::Subject, A, "again"));
    coord->ServiceMailslots();
    rewritten();
    EXPECT_TRUE(fs::exists(SubjectPath()));
}

// What the main window shows: a journal that cannot be written (a folder stands in its
// way) until a later write succeeds, each list in its own line.
TEST_F(RequestServiceTest, AFailedJournalWriteIsShownUntilTheNextGoodOne) {
    // Has to be there before the journal is first written; a folder of that name cannot be opened
    // as a file.
    fs::create_directory(dir / "dupesubj.1.jnl");
    service->LoadLists();
    // References into the host's array, so the checks below see each new text without fetching it
    // again.
    const std::string& subject = host.notices[static_cast<int>(NoticeKind::SubjectJournal)];
    const std::string& file = host.notices[static_cast<int>(NoticeKind::FileJournal)];
    service->ServeRequest(Request(DupeOp::Add, ListKind::Subject, A, "kept in memory"));
    service->ServeRequest(Request(DupeOp::Add, ListKind::File, A, "kept.rar"));
    coord->ServiceMailslots();
    // A search from the end that may only match at position 0, which is a test for the beginning.
    // The system's own reason follows and is not compared.
    EXPECT_EQ(subject.rfind("Could not write the subject list's journal " +
                                (dir / "dupesubj.1.jnl").string() + ": ",
                            0),
              0u)
        << subject;
    EXPECT_EQ(file, "");
    EXPECT_NE(std::find(host.lines.begin(), host.lines.end(), subject), host.lines.end())
        << "traced with its reason";

    // Works without remove_all because the folder is empty.
    fs::remove(dir / "dupesubj.1.jnl");
    service->ServeRequest(Request(DupeOp::Add, ListKind::Subject, A, "written at last"));
    coord->ServiceMailslots();
    EXPECT_EQ(subject, "");
    std::vector<std::string> records;
    JournalReadResult read;
    ASSERT_EQ(ReadJournalRecords((dir / "dupesubj.1.jnl").string(), records, read), std::nullopt);
    EXPECT_EQ(records.size(), 3u) << "the header, and what waited went with the next write";
}

// A lookup's answer can show an instance what other requests did (its Test finds another's
// Add): before the answer, everything served is in the journals, with no pass ended.
TEST_F(RequestServiceTest, WhatALookupServedIsInTheJournalsBeforeItsAnswer) {
    service->LoadLists();
    // Two Adds of A wait ahead of B's Test, so B's lookup serves all three, in that order.
    slots.Put(Slot::Requests, Request(DupeOp::Add, ListKind::File, A, "fetched.rar"));
    slots.Put(Slot::Requests, Request(DupeOp::Add, ListKind::Subject, A, "fetched subject"));
    EXPECT_EQ(TestAndLook(ListKind::Subject, B, "fetched subject"), LookupResult::Duplicate);
    EXPECT_EQ(slots.Reads(Slot::Hellos), 0) << "no pass ran";
    // Both journals are checked, although B asked about a subject only: the file Add served on the
    // way must be written too.
    for (const char* journal : {"dupesubj.1.jnl", "dupefile.1.jnl"}) {
        std::vector<std::string> records;
        JournalReadResult read;
        ASSERT_EQ(ReadJournalRecords((dir / journal).string(), records, read), std::nullopt);
        // The journal ends after a whole record, with no write cut short.
        EXPECT_EQ(read.end, JournalEnd::Clean) << journal;
        EXPECT_FALSE(records.empty()) << journal;
    }
}

TEST_F(RequestServiceTest, AFailedSaveIsTracedAfterItsSavingLine) {
    // Turned off so that the subject list is the only one that can fail.
    cfg::dupe_file::save = 0;
    // A second service on the same global lists, whose subject path lies in a folder that does not
    // exist.
    TRequestService unsavable(host, strings, (dir / "missing" / SubjectListFileName).string(),
                              FilePath());
    unsavable.ServeRequest(Request(DupeOp::Add, ListKind::Subject, A, "Kept in memory"));
    const std::vector<FileError> failed = unsavable.SaveLists();
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].path, (dir / "missing" / SubjectListFileName).string());
    EXPECT_NE(failed[0].code, 0u);
    EXPECT_EQ(host.lines, (std::vector<std::string>{"Saving Dupe Subject List",
                                                    "Could not save the subject list to " +
                                                        Describe(failed[0]) +
                                                        "; the file keeps what it held"}));
    host.lines.clear();
    // The fixture's service saves the same lists to a folder that exists: the opening line stands
    // alone when nothing fails.
    EXPECT_TRUE(service->SaveLists().empty());
    EXPECT_EQ(host.lines, (std::vector<std::string>{"Saving Dupe Subject List"}));
}

TEST_F(RequestServiceTest, TwoQueuedTestsAreCollectedInEitherOrder) {
    service->ServeRequest(Request(DupeOp::Add, ListKind::Subject, A, "Known"));
    // Both Tests are queued before either lookup. When B asks first, A's Test is served on the way
    // and its answer is held until A comes for it.
    for (bool aFirst : {true, false}) {
        slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, A, "Known"));
        slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, B, "Unknown"));
        if (aFirst) {
            EXPECT_EQ(coord->EvDupeLookup(A), LookupResult::Duplicate);
            EXPECT_EQ(coord->EvDupeLookup(B), LookupResult::NotDuplicate);
        } else {
            EXPECT_EQ(coord->EvDupeLookup(B), LookupResult::NotDuplicate);
            EXPECT_EQ(coord->EvDupeLookup(A), LookupResult::Duplicate);
        }
        // Collecting an answer does not remove it; it stays held, marked as given. A and B thus
        // hold one each, also in the second round, where the new answers replace the old.
        EXPECT_EQ(service->HeldReplies(), 2u) << "one answer a process, until its next Test";
    }
    EXPECT_EQ(service->DroppedReplies(), 0u) << "every answer replaced had been collected";
}

TEST_F(RequestServiceTest, ALookupServesTheRequestsUpToTheAskersAndLeavesTheOtherSlots) {
    // Left in its slot to show that a lookup takes requests only.
    slots.Put(Slot::Hellos, Hello(B, "news.b"));
    slots.Put(Slot::Requests, Request(DupeOp::Add, ListKind::Subject, B, "Known"));
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, A, "Known"));
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, B, "Known"));
    EXPECT_EQ(coord->EvDupeLookup(A), LookupResult::Duplicate);
    // The Add and the asker's own Test. Reading stops there, so an asker does not wait for work
    // queued behind its request.
    EXPECT_EQ(slots.Reads(Slot::Requests), 2);
    EXPECT_EQ(slots.Waiting(Slot::Requests), 1u) << "what came after the asker's Test waits";
    EXPECT_FALSE(PassRan()) << "hellos and log lines wait for the pass";
    // B's Test, left by the first lookup, is the third read.
    EXPECT_EQ(coord->EvDupeLookup(B), LookupResult::Duplicate);
    EXPECT_EQ(slots.Reads(Slot::Requests), 3);
}

TEST_F(RequestServiceTest, AnAnswerServedByATimerPassIsGivenWithoutALookAtTheRequestSlot) {
    // Served directly, as a pass would have done before the lookup came.
    service->ServeRequest(Request(DupeOp::Test, ListKind::File, A, "x.rar"));
    EXPECT_EQ(coord->EvDupeLookup(A), LookupResult::NotDuplicate);
    EXPECT_EQ(slots.Reads(Slot::Requests), 0) << "no lookup of A was lost since its last";
    EXPECT_FALSE(PassRan());
}

TEST_F(RequestServiceTest, UnknownKindAndOpChangeNoListAndNoCounter) {
    host.traceOn = true;
    DupeRequest odd = Request(DupeOp::Test, ListKind::Subject, A, "odd kind");
    odd.listKind = 9;
    // No list can answer for kind 9, so the service leaves the field alone, and the lookup takes a
    // value other than zero as a duplicate.
    odd.result = 5;  // kept as it arrived
    slots.Put(Slot::Requests, odd);
    EXPECT_EQ(coord->EvDupeLookup(A), LookupResult::Duplicate);
    odd.result = 0;
    slots.Put(Slot::Requests, odd);
    EXPECT_EQ(coord->EvDupeLookup(A), LookupResult::NotDuplicate);

    DupeRequest add = Request(DupeOp::Add, ListKind::Subject, A, "odd op");
    // First an unknown operation with a known kind, then a known operation with an unknown kind;
    // neither may add an entry.
    add.op = 4;
    service->ServeRequest(add);
    add.op = static_cast<int32_t>(DupeOp::Add);
    add.listKind = 0;
    service->ServeRequest(add);

    EXPECT_EQ(Entries(SubjectList) + Entries(FileList), 0);
    const RequestCounters& c = service->Counters();
    EXPECT_EQ(c.subjectAdds + c.subjectTests + c.fileAdds + c.fileTests, 0);
    // Names for the trace are always found: an unknown kind is written as Subject and an unknown
    // operation as Test. The latter has no result, as no Test was served.
    EXPECT_EQ(host.lines,
              (std::vector<std::string>{"Test Subject: odd kind Result = TRUE",
                                        "Test Subject: odd kind Result = FALSE",
                                        "Test Subject: odd op", "Add Subject: odd op"}));
}

TEST_F(RequestServiceTest, TraceLinesNameOperationKindAndText) {
    host.traceOn = true;
    service->ServeRequest(Request(DupeOp::Add, ListKind::File, A, "a.rar"));
    service->ServeRequest(Request(DupeOp::Advise, ListKind::Subject, A, "Sub"));
    service->ServeRequest(Request(DupeOp::Test, ListKind::File, A, "a.rar"));
    DupeRequest full = Request(DupeOp::Add, ListKind::Subject, A, "");
    // Fills the whole field, so that the text ends with the field and not at a zero byte. The
    // trace must stop after its 256 characters and not read on into the next field.
    std::fill(std::begin(full.nameText), std::end(full.nameText), 'n');  // no zero byte
    service->ServeRequest(full);
    EXPECT_EQ(host.lines[0], "Add File: a.rar");
    EXPECT_EQ(host.lines[1], "Advise Subject: Sub");
    // A finds its own entry: unlike advice, an entry in the list counts for the process that added
    // it.
    EXPECT_EQ(host.lines[2], "Test File: a.rar Result = TRUE");
    EXPECT_EQ(host.lines[3], "Add Subject: " + std::string(256, 'n'));
}

TEST_F(RequestServiceTest, CountersAreShownEveryTenthRequestWithTheTraceOff) {
    for (int i = 0; i < 9; ++i) {
        service->ServeRequest(Request(DupeOp::Add, ListKind::File, A, "f"));
    }
    EXPECT_TRUE(host.shown.empty());
    // The tenth request, of another operation and kind than the nine before: the interval runs
    // over all requests.
    service->ServeRequest(Request(DupeOp::Test, ListKind::Subject, A, "s"));
    ASSERT_EQ(host.shown.size(), 1u);
    EXPECT_EQ(host.shown[0].fileAdds, 9);
    EXPECT_EQ(host.shown[0].subjectTests, 1);
    host.traceOn = true;
    // The eleventh request is shown although it is no tenth one, since with the trace on the
    // counters follow each request.
    service->ServeRequest(Request(DupeOp::Add, ListKind::Subject, A, "s"));
    ASSERT_EQ(host.shown.size(), 2u);
    EXPECT_EQ(host.shown[1].subjectAdds, 1);
}

TEST_F(RequestServiceTest, ListsLoadOnceAndOnlyWithTheirSaveSettingOn) {
    auto writeList = [&](const std::string& path, const char* key) {
        WriteFileBytes(path, std::string("1 ") + key + "\r\n");
    };
    writeList(SubjectPath(), "Stored subject");
    writeList(FilePath(), "stored.rar");
    // Only the subject list may be loaded now; the file list's entry stays in its file.
    cfg::dupe_file::save = 0;
    service->LoadLists();
    EXPECT_EQ(Entries(SubjectList), 1);
    EXPECT_EQ(Entries(FileList), 0);

    writeList(SubjectPath(), "Another subject");
    cfg::dupe_file::save = 1;
    // Loading is remembered for each list by itself. A list passed over because its setting was
    // off has not used up its load.
    service->LoadLists();  // the file list now; the subject list not again
    service->LoadLists();
    EXPECT_EQ(Entries(SubjectList), 1);
    EXPECT_EQ(Entries(FileList), 1);
}

TEST_F(RequestServiceTest, TheFirstSweepAfterALoadComesDueByGrowthSinceTheLoad) {
    // More entries than twice the sweep floor: at once due, were the load counted as growth.
    const int entries = 3 * static_cast<int>(TStringManager::SweepFloor);
    std::string file;
    for (int i = 0; i < entries; ++i) {
        file += std::to_string(i + 1) + " Loaded subject " + std::to_string(i) + "\r\n";
    }
    WriteFileBytes(SubjectPath(), file);
    cfg::dupe_file::save = 0;
    // Kept to be put back at the end, because the size is a global that later tests read too.
    const int32_t size = cfg::dupe::count;
    cfg::dupe::count = 2 * entries;  // room for all, so that nothing is purged
    service->LoadLists();
    EXPECT_EQ(Entries(SubjectList), entries);
    // The first request after the load, and the first chance for a sweep; none may come, because
    // the loaded texts are the starting size and not growth.
    service->ServeRequest(Request(DupeOp::Test, ListKind::Subject, A, "Loaded subject 7"));
    EXPECT_EQ(strings.SweepCount(), 0u);
    // Unheld texts as many as the load: now the table has doubled since, and sweeps.
    for (int i = 0; i <= entries && strings.SweepCount() == 0; ++i) {
        // A Test interns its text but adds no entry, so the texts pile up with nothing holding
        // them. The loop stops at the first sweep, or after one text more than were loaded.
        service->ServeRequest(
            Request(DupeOp::Test, ListKind::Subject, A, ("Unheld " + std::to_string(i)).c_str()));
    }
    EXPECT_EQ(strings.SweepCount(), 1u);
    cfg::dupe::count = size;
}

TEST_F(RequestServiceTest, ALookupWithoutAnAnswerAnswersNothingOnceTheRequestsAreServed) {
    // Another process's request, so serving it leaves A without an answer.
    slots.Put(Slot::Requests, Request(DupeOp::Add, ListKind::Subject, B, "x"));
    EXPECT_EQ(coord->EvDupeLookup(A), LookupResult::NoAnswer);
    EXPECT_EQ(slots.Reads(Slot::Requests), 2) << "the Add, then the empty slot: no waiting";
    EXPECT_FALSE(PassRan());
    StandInSlots none;
    for (Slot slot : {Slot::Requests, Slot::Hellos, Slot::LogLines}) {
        none.SetHeld(slot, false);
    }
    // A coordinator whose slots are all held elsewhere. It shares the host and the string table
    // with the first, but reads from slots of its own.
    TCoordService second(host, none, strings, SubjectPath(), FilePath(), "");
    // The message is there to be found, so the zero reads below show that the lookup never tried
    // the slot.
    none.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, A, "x"));
    EXPECT_EQ(second.EvDupeLookup(A), LookupResult::NoAnswer);
    EXPECT_EQ(none.Reads(Slot::Requests) + none.Reads(Slot::Hellos), 0)
        << "a coordinator without the request slot answers at once";
}

TEST_F(RequestServiceTest, UncollectedAnswersDoNotPileUp) {
    service->ServeRequest(Request(DupeOp::Add, ListKind::Subject, A, "Known"));
    service->ServeRequest(Request(DupeOp::Test, ListKind::Subject, A, "Known"));
    // Replaces the answer to "Known" before A has collected it. The next lookup must give this
    // Test's result, not the stale duplicate.
    service->ServeRequest(Request(DupeOp::Test, ListKind::Subject, A, "Unknown"));
    EXPECT_EQ(service->HeldReplies(), 1u) << "a process's newer Test replaces its stale answer";
    EXPECT_EQ(coord->EvDupeLookup(A), LookupResult::NotDuplicate);
    // Only an answer that nobody had collected counts as dropped.
    EXPECT_EQ(service->DroppedReplies(), 1u);
    EXPECT_TRUE(host.lines.empty()) << "the trace is off";

    host.traceOn = true;
    service->ServeRequest(Request(DupeOp::Test, ListKind::Subject, B, "Known"));
    service->ServeRequest(Request(DupeOp::Test, ListKind::Subject, B, "Known"));
    EXPECT_EQ(host.lines[1],
              "Dropped an uncollected answer for PID = 200 (a newer Test came; 2 dropped in all)");
    host.traceOn = false;

    // A new process each time, so no answer is replaced by a newer Test of its own process and
    // only the limit can keep the number down.
    for (uint32_t pid = 1; pid <= TRequestService::MaxHeldReplies + 50; ++pid) {
        service->ServeRequest(Request(DupeOp::Test, ListKind::File, pid, "x"));
    }
    EXPECT_EQ(service->HeldReplies(), TRequestService::MaxHeldReplies);
    // The newest process still gets its answer, so it is the older ones that make room at the
    // limit.
    EXPECT_EQ(coord->EvDupeLookup(TRequestService::MaxHeldReplies + 50),
              LookupResult::NotDuplicate);
}

}  // namespace

namespace {

// What the service shares, one line a call, and the advice another machine holds.
class StandInSharing : public RequestSharing {
  public:
    // Each call becomes one line of text, so that a test can compare the order and the values of
    // all calls at once.
    void SharedAdd(ListKind list, std::string_view text, std::string_view poster,
                   int32_t lines) override {
        calls.push_back(Line("add", list, text, poster, lines));
    }
    void SharedRenew(ListKind list, std::string_view text, std::string_view poster,
                     int32_t lines) override {
        calls.push_back(Line("renew", list, text, poster, lines));
    }
    void SharedAdvise(ListKind list, uint32_t processId, std::string_view name, std::string_view,
                      std::string_view from, uint32_t adviseKey) override {
        // The advise key takes the place of the line count, and the process id follows, as in
        // "advise file part2.rar/ann/9 100".
        calls.push_back(Line("advise", list, name, from, static_cast<int32_t>(adviseKey)) + " " +
                        std::to_string(processId));
    }
    bool AdvisedRemotely(ListKind list, std::string_view name, std::string_view, std::string_view,
                         uint32_t) const override {
        // Compares the kind and the name only; subject, poster and key are left out, so a Test's
        // other fields do not matter here.
        return list == ListKind::File && name == remoteAdvice;
    }
    static std::string Line(const char* what, ListKind list, std::string_view text,
                            std::string_view poster, int32_t number) {
        return std::string(what) + (list == ListKind::File ? " file " : " subject ") +
               std::string(text) + "/" + std::string(poster) + "/" + std::to_string(number);
    }
    std::vector<std::string> calls;
    std::string remoteAdvice;
};

}  // namespace

TEST_F(RequestServiceTest, WithSharingEveryAddRenewalAndAdviseGoesOutAndRemoteAdviceCounts) {
    StandInSharing sharing;
    sharing.remoteAdvice = "remote.rar";
    service->ShareThrough(&sharing);
    service->ServeRequest(Request(DupeOp::Add, ListKind::Subject, A, "Subject one", "ann", 300));
    service->ServeRequest(Request(DupeOp::Add, ListKind::File, A, "file.rar", "bob", -1));
    EXPECT_EQ(TestAndLook(ListKind::Subject, B, "Subject two"), LookupResult::NotDuplicate);
    // The Test finds its file and asks for renewal, so the renewal is shared as well. The Test
    // before found nothing and shares nothing.
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::File, B, "file.rar", "bob", -1));
    EXPECT_EQ(coord->EvDupeLookup(B), LookupResult::Duplicate);
    DupeRequest noRenew = Request(DupeOp::Test, ListKind::File, B, "file.rar", "bob", -1);
    // Still a duplicate, but without a renewal no call goes out, which is why the list below has
    // one renew line for two hits.
    noRenew.renew = 0;
    slots.Put(Slot::Requests, noRenew);
    EXPECT_EQ(coord->EvDupeLookup(B), LookupResult::Duplicate);
    service->ServeRequest(Request(DupeOp::Advise, ListKind::File, A, "part2.rar", "ann", 0, 9));
    EXPECT_EQ(TestAndLook(ListKind::File, B, "remote.rar"), LookupResult::Duplicate);
    // The other machine's advice is on a file, so a subject of the same text is not covered.
    EXPECT_EQ(TestAndLook(ListKind::Subject, B, "remote.rar"), LookupResult::NotDuplicate);
    EXPECT_EQ(sharing.calls, (std::vector<std::string>{
                                 "add subject Subject one/ann/300", "add file file.rar/bob/-1",
                                 "renew file file.rar/bob/-1", "advise file part2.rar/ann/9 100"}));

    service->ShareThrough(nullptr);
    // Served and kept on this machine, but no longer shared: the four calls stay four, and the
    // remote advice stops counting at the same moment.
    service->ServeRequest(Request(DupeOp::Add, ListKind::File, A, "other.rar"));
    EXPECT_EQ(TestAndLook(ListKind::File, B, "remote.rar"), LookupResult::NotDuplicate);
    EXPECT_EQ(sharing.calls.size(), 4u);
}

TEST_F(RequestServiceTest, StatisticsTellWhatOtherMachinesEntriesAndAdviceFound) {
    StandInSharing sharing;
    sharing.remoteAdvice = "remote.rar";
    service->ShareThrough(&sharing);
    // Plays the arrival of other machines' entries: it puts them into the same lists and counts
    // them in the service's statistics.
    DupeListsTarget target(&service->Statistics());
    service->ServeRequest(Request(DupeOp::Add, ListKind::Subject, A, "mine", "poster", 40));
    target.AddShared(ListKind::Subject, "theirs", "n/a", -1);
    // Counts as an Add from another machine, but does not change whose entry it is, so the Test
    // that finds "mine" is not put down to the others.
    target.AddShared(ListKind::Subject, "mine", "poster", 40);  // held already: stays ours
    service->ServeRequest(Request(DupeOp::Advise, ListKind::File, A, "part.rar", "poster", 40, 9));

    EXPECT_EQ(TestAndLook(ListKind::Subject, B, "mine"), LookupResult::Duplicate);
    EXPECT_EQ(TestAndLook(ListKind::Subject, B, "theirs"), LookupResult::Duplicate);
    EXPECT_EQ(TestAndLook(ListKind::Subject, B, "nothing"), LookupResult::NotDuplicate);
    EXPECT_EQ(TestAndLook(ListKind::File, B, "remote.rar"), LookupResult::Duplicate);
    // Found through A's advice on this machine, with the matching key 9, so it is a duplicate but
    // not one through other machines.
    EXPECT_EQ(TestAndLook(ListKind::File, B, "part.rar", 9), LookupResult::Duplicate);

    TListStatistics& stats = service->Statistics();
    // In order: Tests, duplicates, duplicates through other machines, Adds, Adds from other
    // machines. Three Tests found "mine" and "theirs", only the latter through others; one Add was
    // served here and two came in.
    const ListCounts subject{3, 2, 1, 1, 2};
    // Both Tests were duplicates, one of them through remote advice. The advice served here is not
    // an Add, so the last two stay zero.
    const ListCounts file{2, 2, 1, 0, 0};
    EXPECT_EQ(stats.SinceStart(ListKind::Subject), subject);
    EXPECT_EQ(stats.Today(ListKind::Subject), subject);
    EXPECT_EQ(stats.SinceStart(ListKind::File), file);
    // Empties the day's counts and leaves those since the start; until now the two were equal.
    stats.StartNewDay();
    EXPECT_EQ(stats.Today(ListKind::File), ListCounts{});
    EXPECT_EQ(stats.SinceStart(ListKind::File), file);
    // The date is handed in, so the lines do not depend on the day the test runs. The word after a
    // count of one is singular, as in "1 Add, 2 Adds".
    EXPECT_EQ(StatisticsLines(stats, "2027-01-03"),
              (std::vector<std::string>{
                  "Statistics of the subject list, since start: 3 Tests, 2 duplicates (1 "
                  "through other machines), 1 Add, 2 Adds from other machines",
                  "Statistics of the subject list, today (2027-01-03): 0 Tests, 0 duplicates (0 "
                  "through other machines), 0 Adds, 0 Adds from other machines",
                  "Statistics of the file list, since start: 2 Tests, 2 duplicates (1 through "
                  "other machines), 0 Adds, 0 Adds from other machines",
                  "Statistics of the file list, today (2027-01-03): 0 Tests, 0 duplicates (0 "
                  "through other machines), 0 Adds, 0 Adds from other machines"}));
    service->ShareThrough(nullptr);
}
