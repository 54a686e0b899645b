#include <gtest/gtest.h>

#include <cstdint>

#include "dupe_list_fixture.h"
#include "dupes/dupe_settings.h"

namespace {

TEST(LineRule, BoundsAreFormedAtExtendedPrecision) {
    struct Case {
        int32_t query;
        int32_t lowestMatch;
        int32_t highestMatch;
    };
    const Case cases[] = {{100, 91, 110},    {10, 10, 11}, {20, 19, 22}, {1, 1, 1},
                          {1000, 901, 1100}, {7, 7, 7},    {30, 28, 33}, {0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_FALSE(LinesWithinRange(c.lowestMatch - 1, c.query)) << c.query;
        EXPECT_TRUE(LinesWithinRange(c.lowestMatch, c.query)) << c.query;
        EXPECT_TRUE(LinesWithinRange(c.highestMatch, c.query)) << c.query;
        EXPECT_FALSE(LinesWithinRange(c.highestMatch + 1, c.query)) << c.query;
    }
}

// Every answer over a wide table of counts folds into one value, so the native and the
// Win32 build must agree on each of them.
TEST(LineRule, SameAnswersInEveryBuild) {
    uint64_t fold = 1469598103934665603ull;
    int32_t matches = 0;
    for (int32_t n = -50; n <= 20000; n += (n < 1000 ? 1 : 7)) {
        for (int32_t l = n - n / 4 - 3; l <= n + n / 4 + 3; ++l) {
            bool in = LinesWithinRange(l, n);
            matches += in ? 1 : 0;
            fold = (fold ^ static_cast<uint64_t>(in)) * 1099511628211ull;
        }
    }
    EXPECT_EQ(matches, 5800858);
    EXPECT_EQ(fold, 3646385441718822257ull);
}

class DupeListTest : public DupeListFixture {};

TEST_F(DupeListTest, CreateAppliesTheDefaultSettings) {
    EXPECT_STREQ(NaString, "n/a");
    EXPECT_EQ(NaString, I("n/a"));
    EXPECT_EQ(SubjectList->size, 2048);
    EXPECT_EQ(SubjectList->thresh, 1792);
    EXPECT_EQ(SubjectList->flags, ConsiderFrom | ConsiderLines);
    EXPECT_EQ(FileList->flags, static_cast<uint32_t>(ConsiderLines));
    EXPECT_EQ(SubjectList->ageCounter, 0);
    EXPECT_EQ(&SubjectList->strings(), &strings);
}

TEST_F(DupeListTest, ApplyTakesSizeAndFlagsAndKeepsEntries) {
    SubjectList->Add(I("s"), NaString, -1);
    const int32_t saved[] = {cfg::dupe::count, cfg::dupe::from, cfg::dupe::lines,
                             cfg::dupe_file::count, cfg::dupe_file::from};
    cfg::dupe::count = 100;
    cfg::dupe::from = 0;
    cfg::dupe::lines = 5;
    cfg::dupe_file::count = 9;
    cfg::dupe_file::from = 1;
    ApplyDupeSettings();
    EXPECT_EQ(SubjectList->size, 100);
    EXPECT_EQ(SubjectList->thresh, 87);
    EXPECT_EQ(SubjectList->flags, static_cast<uint32_t>(ConsiderLines));
    EXPECT_EQ(FileList->size, 9);
    EXPECT_EQ(FileList->flags, ConsiderFrom | ConsiderLines);
    EXPECT_EQ(SubjectList->ageCounter, 1);
    EXPECT_NE(EntryOf(*SubjectList, "s"), nullptr);
    cfg::dupe::count = saved[0];
    cfg::dupe::from = saved[1];
    cfg::dupe::lines = saved[2];
    cfg::dupe_file::count = saved[3];
    cfg::dupe_file::from = saved[4];
}

TEST_F(DupeListTest, SetSizeKeepsSevenEighthsAndRefusesNegativeSizes) {
    TDupeStringManager& list = *SubjectList;
    const int32_t cases[][3] = {{2048, 2048, 1792}, {1, 1, 0},  {0, 0, 0},
                                {9, 9, 7},          {-5, 0, 0}, {INT32_MAX, INT32_MAX, 1879048191}};
    for (const auto& c : cases) {
        list.SetSize(c[0]);
        EXPECT_EQ(list.size, c[1]) << c[0];
        EXPECT_EQ(list.thresh, c[2]) << c[0];
    }
}

TEST_F(DupeListTest, PosterRuleWithConsiderFrom) {
    TDupeStringManager& list = *SubjectList;
    list.flags = ConsiderFrom;
    list.Add(I("anyone"), NaString, -1);
    list.Add(I("jo's"), I("Jo"), -1);
    EXPECT_TRUE(list.Test(I("anyone"), I("Someone"), -1, false)) << "stored n/a matches any poster";
    EXPECT_TRUE(list.Test(I("anyone"), NaString, -1, false));
    EXPECT_TRUE(list.Test(I("jo's"), I("Jo"), -1, false));
    EXPECT_FALSE(list.Test(I("jo's"), I("Al"), -1, false));
    EXPECT_FALSE(list.Test(I("jo's"), NaString, -1, false)) << "a query of n/a matches only n/a";
    list.flags = 0;
    EXPECT_TRUE(list.Test(I("jo's"), I("Al"), -1, false)) << "poster ignored when not considered";
    EXPECT_FALSE(list.Test(I("nobody's"), I("Jo"), -1, false));
}

TEST_F(DupeListTest, LineRuleWithConsiderLines) {
    TDupeStringManager& list = *SubjectList;
    list.flags = ConsiderLines;
    list.Add(I("hundred"), NaString, 100);
    list.Add(I("unknown"), NaString, -1);
    EXPECT_FALSE(list.Test(I("hundred"), NaString, 90, false));
    EXPECT_TRUE(list.Test(I("hundred"), NaString, 91, false));
    EXPECT_TRUE(list.Test(I("hundred"), NaString, 111, false)) << "100 lies within 111's range";
    EXPECT_FALSE(list.Test(I("hundred"), NaString, 112, false));
    EXPECT_TRUE(list.Test(I("hundred"), NaString, -1, false)) << "a query of -1 matches any count";
    EXPECT_TRUE(list.Test(I("unknown"), NaString, 5000, false)) << "a stored -1 matches any count";
    list.flags = 0;
    EXPECT_TRUE(list.Test(I("hundred"), NaString, 5, false));
}

TEST_F(DupeListTest, RenewingTestMakesTheEntryNewest) {
    TDupeStringManager& list = *SubjectList;
    list.Add(I("a"), NaString, -1);
    list.Add(I("b"), NaString, -1);
    DupeEntry* a = EntryOf(list, "a");
    EXPECT_TRUE(list.Test(I("a"), NaString, -1, false));
    EXPECT_EQ(list.ageCounter, 2);
    EXPECT_EQ(a->stamp, 1);
    EXPECT_TRUE(list.Test(I("a"), NaString, -1, true));
    EXPECT_EQ(list.ageCounter, 3);
    EXPECT_EQ(a->stamp, 3);
    EXPECT_FALSE(list.Test(I("c"), NaString, -1, true));
    EXPECT_EQ(list.ageCounter, 3) << "a miss hands out no stamp";
}

TEST_F(DupeListTest, AddingAMatchRenewsOneEntryAndADifferenceAddsAnother) {
    TDupeStringManager& list = *SubjectList;
    DupeEntry* first = list.Add(I("s"), I("Jo"), 100);
    DupeEntry* again = list.Add(I("s"), I("Jo"), 100);
    EXPECT_EQ(first, again);
    EXPECT_EQ(first->refCount, 2);
    EXPECT_EQ(first->stamp, 2);
    DupeEntry* other = list.Add(I("s"), I("Al"), 100);
    EXPECT_NE(other, first) << "a different considered poster is a second entry";
    list.BuildChain();
    EXPECT_EQ(list.EntryCount(), 2);
}

TEST_F(DupeListTest, SizesZeroAndOnePurgeBeforeEveryOperation) {
    for (int32_t size : {0, 1}) {
        TDupeStringManager& list = *FileList;
        list.SetSize(size);
        list.Add(I("one"), NaString, -1);
        list.Add(I("two"), NaString, -1);
        list.BuildChain();
        EXPECT_EQ(list.EntryCount(), 1) << size;
        EXPECT_NE(EntryOf(list, "two"), nullptr) << size;
        EXPECT_FALSE(list.Test(I("two"), NaString, -1, false)) << size;
        EXPECT_EQ(list.FirstEntry(), nullptr) << size;
    }
}

TEST_F(DupeListTest, PurgeDropsTheOldestAndRenumbers) {
    TDupeStringManager& list = *SubjectList;
    list.SetSize(4);
    for (const char* key : {"k1", "k2", "k3", "k4"}) {
        list.Add(I(key), NaString, -1);
    }
    EXPECT_EQ(EntryOf(list, "k4")->stamp, 4);
    list.Add(I("k5"), NaString, -1);
    EXPECT_EQ(EntryOf(list, "k1"), nullptr);
    EXPECT_EQ(EntryOf(list, "k2")->stamp, 1);
    EXPECT_EQ(EntryOf(list, "k3")->stamp, 2);
    EXPECT_EQ(EntryOf(list, "k4")->stamp, 3);
    EXPECT_EQ(EntryOf(list, "k5")->stamp, 4);
    EXPECT_EQ(list.ageCounter, 4);
}

TEST_F(DupeListTest, DefaultSizePurgesAfterThe2048thStamp) {
    TDupeStringManager& list = *SubjectList;
    for (int i = 1; i <= 2048; ++i) {
        list.Add(I("s" + std::to_string(i)), NaString, -1);
    }
    list.BuildChain();
    EXPECT_EQ(list.EntryCount(), 2048);
    EXPECT_FALSE(list.Test(I("absent"), NaString, -1, false));
    list.BuildChain();
    EXPECT_EQ(list.EntryCount(), 1792);
    EXPECT_EQ(list.ageCounter, 1792);
    EXPECT_EQ(EntryOf(list, "s256"), nullptr);
    EXPECT_EQ(EntryOf(list, "s257")->stamp, 1);
    EXPECT_EQ(EntryOf(list, "s2048")->stamp, 1792);
}

TEST_F(DupeListTest, LoweringTheSizePurgesAtTheNextOperation) {
    TDupeStringManager& list = *SubjectList;
    for (int i = 1; i <= 10; ++i) {
        list.Add(I("s" + std::to_string(i)), NaString, -1);
    }
    list.SetSize(8);
    list.BuildChain();
    EXPECT_EQ(list.EntryCount(), 10) << "nothing happens until the next operation";
    EXPECT_TRUE(list.Test(I("s10"), NaString, -1, false));
    list.BuildChain();
    EXPECT_EQ(list.EntryCount(), 7);
    EXPECT_EQ(list.ageCounter, 7);
}

TEST_F(DupeListTest, AddTextInternsAndDoesNotPurge) {
    TDupeStringManager& list = *SubjectList;
    list.SetSize(0);
    list.AddText("typed", "Jo", 12);
    list.AddText("typed too", "n/a", -1);
    EXPECT_TRUE(strings.Contains("typed"));
    EXPECT_EQ(EntryOf(list, "typed", "Jo")->lines, 12);
    EXPECT_EQ(EntryOf(list, "typed too")->from, NaString);
    EXPECT_EQ(list.ageCounter, 2);
}

TEST_F(DupeListTest, RemoveEntryUnlinksOnlyThatEntryAndKeepsItsText) {
    TDupeStringManager& list = *SubjectList;
    list.flags = ConsiderFrom;
    DupeEntry* jo = list.Add(I("s"), I("Jo"), -1);
    list.Add(I("s"), I("Al"), -1);
    list.RemoveEntry(jo);
    EXPECT_EQ(EntryOf(list, "s", "Jo"), nullptr);
    EXPECT_NE(EntryOf(list, "s", "Al"), nullptr);
    EXPECT_TRUE(strings.Contains("s")) << "the text belongs to the string table";
}

}  // namespace
