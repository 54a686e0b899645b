// The preferences' values: taken from the settings, stored back and applied to the lists;
// the rule that reads an "Items to keep" field, and what a new count would drop.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "dialogs/dupe_prefs.h"
#include "dupes/dupe_settings.h"
#include "tests/dupes/dupe_list_fixture.h"

namespace {

// Puts the process-wide dupe settings back after each test, so that a test may store what it likes
// without changing what the next one starts from.
class DupePrefsTest : public DupeListFixture {
  protected:
    void SetUp() override {
        // Read before the base fixture's set-up, so that the values put back are those that held
        // before any of it ran.
        saved = CurrentDupePrefs();
        // Kept apart from saved because StoreDupePrefs leaves in_subject alone and so could not
        // restore it.
        savedInSubject = cfg::dupe_file::in_subject;
        DupeListFixture::SetUp();
    }
    void TearDown() override {
        StoreDupePrefs(saved);
        cfg::dupe_file::in_subject = savedInSubject;
    }
    // Adds "subject 0" to "subject n-1" in that order, so the highest number is the newest entry.
    // They differ in the subject alone.
    void AddSubjects(int n) {
        for (int i = 0; i < n; ++i) {
            SubjectList->Add(I("subject " + std::to_string(i)), NaString, -1);
        }
    }

    int32_t SubjectCount() {
        SubjectList->BuildChain();
        return SubjectList->EntryCount();
    }

    DupePrefs saved;
    int32_t savedInSubject = 0;
};

}  // namespace

TEST_F(DupePrefsTest, TheDefaultsAsTheDialogShowsThem) {
    const DupePrefs prefs = CurrentDupePrefs();
    // The braces read enabled, save, from, lines, count. The two lists differ only in from: on for
    // subjects, off for files.
    EXPECT_EQ(prefs.subject, (ListPrefs{false, false, true, true, 2048}));
    EXPECT_EQ(prefs.file, (ListPrefs{false, false, false, true, 2048}));
}

TEST_F(DupePrefsTest, StoringWritesTenSettingsAndLeavesInSubject) {
    // Neither 0 nor 1, so a store that wrote this setting as a flag would show.
    cfg::dupe_file::in_subject = 7;
    cfg::dupe::lines = 5;  // any non-zero value is on, and is stored back as 1
    // Save, from and lines are opposite in the two lists, so values written to the wrong list
    // would fail the checks.
    StoreDupePrefs({{true, true, false, true, 100}, {true, false, true, false, -3}});
    EXPECT_EQ(cfg::dupe::enabled, 1);
    EXPECT_EQ(cfg::dupe::save, 1);
    EXPECT_EQ(cfg::dupe::from, 0);
    EXPECT_EQ(cfg::dupe::lines, 1);
    EXPECT_EQ(cfg::dupe::count, 100);
    EXPECT_EQ(cfg::dupe_file::enabled, 1);
    EXPECT_EQ(cfg::dupe_file::save, 0);
    EXPECT_EQ(cfg::dupe_file::from, 1);
    EXPECT_EQ(cfg::dupe_file::lines, 0);
    EXPECT_EQ(cfg::dupe_file::count, -3) << "a negative count is kept as typed";
    EXPECT_EQ(cfg::dupe_file::in_subject, 7);
}

TEST_F(DupePrefsTest, StoringAppliesSizesAndFlagsToBothListsAtOnce) {
    StoreDupePrefs({{false, false, false, true, 1000}, {false, false, true, false, -3}});
    EXPECT_EQ(SubjectList->size, 1000);
    // An eighth below the size: 1000 - 125 = 875.
    EXPECT_EQ(SubjectList->thresh, 875);
    // Exactly one bit is set, that of the consider setting that is on; the file list below has the
    // other one.
    EXPECT_EQ(SubjectList->flags, static_cast<uint32_t>(ConsiderLines));
    EXPECT_EQ(FileList->size, 0) << "the list takes a negative count as 0";
    EXPECT_EQ(FileList->thresh, 0);
    EXPECT_EQ(FileList->flags, static_cast<uint32_t>(ConsiderFrom));

    // The same values again (OK without changes) leave everything as it was.
    StoreDupePrefs(CurrentDupePrefs());
    EXPECT_EQ(SubjectList->size, 1000);
    // The threshold is worked out from the size again, not from the old threshold, which would
    // bring it below 875.
    EXPECT_EQ(SubjectList->thresh, 875);
    EXPECT_EQ(SubjectList->flags, static_cast<uint32_t>(ConsiderLines));
}

TEST_F(DupePrefsTest, ALowerCountDropsNothingUntilTheListsNextRequest) {
    AddSubjects(40);
    // Compared after the store, to show that storing does not move the list's counter as a request
    // might.
    const int32_t age = SubjectList->ageCounter;
    DupePrefs prefs = CurrentDupePrefs();
    prefs.subject.count = 16;
    StoreDupePrefs(prefs);
    EXPECT_EQ(SubjectCount(), 40);
    EXPECT_EQ(SubjectList->ageCounter, age);

    // Asks for the newest of the 40 entries, which is still found although this same request
    // purges the oldest.
    EXPECT_TRUE(SubjectList->Test(I("subject 39"), NaString, -1, false));
    // The threshold for 16 is 16 - 2 = 14, so 26 of the 40 entries go.
    EXPECT_EQ(SubjectCount(), 14) << "the next request purges to thresh";
}

TEST_F(DupePrefsTest, ACountOfZeroKeepsOnlyTheEntryAddedLast) {
    DupePrefs prefs = CurrentDupePrefs();
    // Set directly because ItemsToKeepFrom refuses 0, so the field could not supply it.
    prefs.subject.count = 0;  // as a settings file may hold it
    StoreDupePrefs(prefs);
    AddSubjects(3);
    // Size 0 does not mean an empty list: the entry just added stays, so of subjects 0, 1 and 2
    // only the last is left.
    EXPECT_EQ(SubjectCount(), 1);
    EXPECT_NE(EntryOf(*SubjectList, "subject 2"), nullptr);
}

TEST(ItemsToKeepFrom, TakesOnlyAWholeNumberOfAtLeastOne) {
    // Blanks around the number and leading zeros are accepted; signs, fractions, inner blanks and
    // trailing words are not. The upper limit is the largest int32_t, 2147483647, and one more is
    // refused rather than wrapped. Only 255 characters are read: 254 blanks and a "7" give 7,
    // while after 255 blanks the digit is out of reach and the field counts as blank.
    const struct {
        std::string field;
        std::optional<int32_t> count;
    } cases[] = {
        {"1", 1},
        {"2048", 2048},
        {" 500\t", 500},
        {"007", 7},
        {"2147483647", 2147483647},
        {std::string(254, ' ') + "7", 7},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"abc", std::nullopt},
        {"0", std::nullopt},
        {"000", std::nullopt},
        {"-20", std::nullopt},
        {"+20", std::nullopt},
        {"12.5", std::nullopt},
        {"1 000", std::nullopt},
        {" 500 items", std::nullopt},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {std::string(255, ' ') + "7", std::nullopt},  // the 256th character is not read
    };
    for (const auto& c : cases) {
        // The quotes make blanks at either end of a failing field visible in the message.
        EXPECT_EQ(ItemsToKeepFrom(c.field), c.count) << '"' << c.field << '"';
    }
}

TEST(ItemsToKeepProblem, SaysWhatACountMustBeAndWhatWasTyped) {
    EXPECT_EQ(ItemsToKeepProblem("subject list", "abc"),
              "\"Items to keep\" of the subject list must be a whole number from 1 to "
              "2147483647, not \"abc\".");
    // A field of blanks is reported as empty instead of being quoted.
    EXPECT_EQ(ItemsToKeepProblem("file list", "  "),
              "\"Items to keep\" of the file list must be a whole number from 1 to "
              "2147483647: the field is empty.");
    // Long input is cut to its first 40 characters followed by "...", so 300 typed characters
    // cannot swell the message.
    EXPECT_NE(ItemsToKeepProblem("file list", std::string(300, 'x'))
                  .find("\"" + std::string(40, 'x') + "...\"."),
              std::string::npos);
}

// What the question names is what the list's next request drops.
TEST_F(DupePrefsTest, TheDropNamedIsWhatTheNextRequestDrops) {
    // Each case has at least as many entries as the new count, so a drop is due every time.
    const struct {
        int entries;
        int32_t count;
    } cases[] = {{40, 16}, {40, 39}, {40, 36}, {100, 1}, {2000, 1000}};
    for (const auto& c : cases) {
        // Brings back the larger count first; with the last round's small one, the list would
        // already purge while it is being filled.
        StoreDupePrefs(saved);
        SubjectList->ageCounter = 0;
        for (DupeEntry* e = SubjectList->FirstEntry(); e != nullptr;) {
            // Taken before the removal, because a removed entry's links are no longer to be relied
            // on.
            DupeEntry* next = TDupeStringManager::NextEntry(e);
            SubjectList->RemoveEntry(e);
            e = next;
        }
        AddSubjects(c.entries);
        // Asked before the new count is stored, while the list still holds everything, as a
        // prediction to compare with the real purge below.
        std::optional<CountDrop> drop = DropOfNewCount(*SubjectList, "subject list", c.count);
        ASSERT_TRUE(drop.has_value()) << c.entries << " " << c.count;
        EXPECT_EQ(drop->entries, c.entries);
        EXPECT_EQ(drop->count, c.count);

        DupePrefs prefs = CurrentDupePrefs();
        prefs.subject.count = c.count;
        StoreDupePrefs(prefs);
        // Any request triggers the purge, even one for a subject the list does not hold.
        EXPECT_FALSE(SubjectList->Test(I("not there"), NaString, -1, false));
        // For 2000 entries and a count of 1000 the list goes down to 875, so the prediction must
        // be 1125.
        EXPECT_EQ(drop->dropped, c.entries - SubjectCount()) << c.entries << " " << c.count;
    }
}

// The boundary is a count equal to the entries held: with 40 entries, 41 drops nothing, while 40
// drops 40 - 35 = 5.
TEST_F(DupePrefsTest, NoDropIsNamedWhereTheListLosesNothingItWouldNotLoseAnyway) {
    AddSubjects(40);
    EXPECT_EQ(DropOfNewCount(*SubjectList, "subject list", 2048), std::nullopt) << "its size now";
    EXPECT_EQ(DropOfNewCount(*SubjectList, "subject list", 4096), std::nullopt) << "larger";
    EXPECT_EQ(DropOfNewCount(*SubjectList, "subject list", 41), std::nullopt)
        << "not full at 41 items: the list rolls on as it does at any size";
    // Lowered to what it holds: the list is full and the next request purges an eighth.
    EXPECT_EQ(DropOfNewCount(*SubjectList, "subject list", 40),
              (CountDrop{"subject list", 40, 40, 5}));
    EXPECT_EQ(DropOfNewCount(*FileList, "file list", 10), std::nullopt) << "an empty list";
}

TEST(DropQuestion, NamesEachListAndHowManyOfItsOldestEntriesGo) {
    // The values are list name, entries held, new count and entries dropped.
    EXPECT_EQ(DropQuestion({{"subject list", 100000, 2048, 98208}}),
              "The subject list holds 100000 entries: keeping 2048 items drops its 98208 oldest "
              "entries at its next request.\n\nDrop them?");
    // Each list gets a line of its own, and "item" and "entry" follow their own numbers. The
    // closing question goes by all drops together: 1 + 6 makes "them".
    EXPECT_EQ(DropQuestion({{"subject list", 2, 1, 1}, {"file list", 9, 4, 6}}),
              "The subject list holds 2 entries: keeping 1 item drops its 1 oldest entry at its "
              "next request.\nThe file list holds 9 entries: keeping 4 items drops its 6 oldest "
              "entries at its next request.\n\nDrop them?");
    const std::string one = DropQuestion({{"file list", 2, 1, 1}});
    // Two line breaks and the eight characters of "Drop it?" make 10. One dropped entry in total
    // gives "it".
    EXPECT_EQ(one.substr(one.size() - 10), "\n\nDrop it?");
}
