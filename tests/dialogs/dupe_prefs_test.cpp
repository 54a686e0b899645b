// The preferences' values: taken from the settings, stored back and applied to the lists,
// and the rule that reads an "Items to keep" field.
#include <gtest/gtest.h>

#include <string>

#include "dialogs/dupe_prefs.h"
#include "dupes/dupe_settings.h"
#include "tests/dupes/dupe_list_fixture.h"

namespace {

class DupePrefsTest : public DupeListFixture {
  protected:
    void SetUp() override {
        saved = CurrentDupePrefs();
        savedInSubject = cfg::dupe_file::in_subject;
        DupeListFixture::SetUp();
    }
    void TearDown() override {
        StoreDupePrefs(saved);
        cfg::dupe_file::in_subject = savedInSubject;
    }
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
    EXPECT_EQ(prefs.subject, (ListPrefs{false, false, true, true, 2048}));
    EXPECT_EQ(prefs.file, (ListPrefs{false, false, false, true, 2048}));
}

TEST_F(DupePrefsTest, StoringWritesTenSettingsAndLeavesInSubject) {
    cfg::dupe_file::in_subject = 7;
    cfg::dupe::lines = 5;  // any non-zero value is on, and is stored back as 1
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
    EXPECT_EQ(SubjectList->thresh, 875);
    EXPECT_EQ(SubjectList->flags, static_cast<uint32_t>(ConsiderLines));
    EXPECT_EQ(FileList->size, 0) << "the list takes a negative count as 0";
    EXPECT_EQ(FileList->thresh, 0);
    EXPECT_EQ(FileList->flags, static_cast<uint32_t>(ConsiderFrom));

    // The same values again (OK without changes) leave everything as it was.
    StoreDupePrefs(CurrentDupePrefs());
    EXPECT_EQ(SubjectList->size, 1000);
    EXPECT_EQ(SubjectList->thresh, 875);
    EXPECT_EQ(SubjectList->flags, static_cast<uint32_t>(ConsiderLines));
}

TEST_F(DupePrefsTest, ALowerCountDropsNothingUntilTheListsNextRequest) {
    AddSubjects(40);
    const int32_t age = SubjectList->ageCounter;
    DupePrefs prefs = CurrentDupePrefs();
    prefs.subject.count = 16;
    StoreDupePrefs(prefs);
    EXPECT_EQ(SubjectCount(), 40);
    EXPECT_EQ(SubjectList->ageCounter, age);

    EXPECT_TRUE(SubjectList->Test(I("subject 39"), NaString, -1, false));
    EXPECT_EQ(SubjectCount(), 14) << "the next request purges to thresh";
}

TEST_F(DupePrefsTest, ACountOfZeroKeepsOnlyTheEntryAddedLast) {
    DupePrefs prefs = CurrentDupePrefs();
    prefs.subject.count = CountFromField("none");
    StoreDupePrefs(prefs);
    AddSubjects(3);
    EXPECT_EQ(SubjectCount(), 1);
    EXPECT_NE(EntryOf(*SubjectList, "subject 2"), nullptr);
}

TEST(CountFromField, ReadsTheFirst255CharactersAsASignedNumber) {
    EXPECT_EQ(CountFromField(" 500 items"), 500);
    EXPECT_EQ(CountFromField(""), 0);
    EXPECT_EQ(CountFromField("abc"), 0);
    EXPECT_EQ(CountFromField("-20"), -20);
    EXPECT_EQ(CountFromField(std::string(254, ' ') + "7"), 7);
    EXPECT_EQ(CountFromField(std::string(255, ' ') + "7"), 0) << "the 256th character is not read";
    EXPECT_EQ(CountFromField(std::string(250, ' ') + "123456789"), 12345);
}
