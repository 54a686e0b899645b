/*
 * Exercises the duplicate lists: which stored entry answers a query, how entries age out, and how
 * pointers to them stay usable. Each list hands out stamps from its own counter, one for an Add,
 * an AddText or a renewing Test that hits. Once the counter has reached size, the next Add or Test
 * first lowers it to thresh, takes the same amount off the stamps and drops entries that fall to
 * zero or below. EntryCount is read only after BuildChain.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "dupe_list_fixture.h"
#include "dupes/dupe_settings.h"

namespace {

// The ranges fit 0.9 and 1.1 times the query with neither product rounded to double first: the
// double nearest 0.9 lies slightly above it, so 90 falls short for a query of 100 while 110
// passes. Negative queries mirror this, -100 taking -110 to -91, and zero matches only zero.
TEST(LineRule, BoundsAreFormedAtExtendedPrecision) {
    struct Case {
        int32_t query;
        int32_t lowestMatch;
        int32_t highestMatch;
    };
    const Case cases[] = {{100, 91, 110},    {10, 10, 11},    {20, 19, 22}, {1, 1, 1},
                          {1000, 901, 1100}, {7, 7, 7},       {30, 28, 33}, {0, 0, 0},
                          {-100, -110, -91}, {-10, -11, -10}, {-5, -5, -5}, {-2, -2, -2}};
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
            // Multiplying after each answer makes the result depend on where the matches fall, so
            // a build with the same total at other counts would still differ.
            fold = (fold ^ static_cast<uint64_t>(in)) * 1099511628211ull;
        }
    }
    EXPECT_EQ(matches, 5800876);
    EXPECT_EQ(fold, 1699579066041910963ull);
}

class DupeListTest : public DupeListFixture {};

TEST_F(DupeListTest, CreateAppliesTheDefaultSettings) {
    EXPECT_STREQ(NaString, "n/a");
    // NaString is the table's own handle for "n/a", so posters can be compared by handle instead
    // of by characters.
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
    // The settings are globals that the fixture does not reset, so they are put back at the end.
    // The checks between must stay EXPECT: a failing ASSERT would return early and leave the
    // changed values for later tests.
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
    // Columns are the size asked for, the size kept and the threshold, seven eighths rounded down:
    // 9 gives 63 / 8 = 7. For INT32_MAX a 32-bit product with 7 would overflow.
    const int32_t cases[][3] = {{2048, 2048, 1792}, {1, 1, 0},  {0, 0, 0},
                                {9, 9, 7},          {-5, 0, 0}, {INT32_MAX, INT32_MAX, 1879048191}};
    for (const auto& c : cases) {
        list.SetSize(c[0]);
        EXPECT_EQ(list.size, c[1]) << c[0];
        EXPECT_EQ(list.thresh, c[2]) << c[0];
    }
}

// The poster and line rules, each on its own and together: what is stored, the flags of
// the list, what is asked, and the answer.
TEST_F(DupeListTest, PosterAndLineRules) {
    TDupeStringManager& list = *SubjectList;
    // Each key is stored once, so a row below is answered by one known entry. Six stamps stay far
    // under the size of 2048, so no query purges anything.
    list.Add(I("anyone"), NaString, -1);
    list.Add(I("jo's"), I("Jo"), -1);
    list.Add(I("hundred"), NaString, 100);
    list.Add(I("unknown"), NaString, -1);
    list.Add(I("jo's hundred"), I("Jo"), 100);
    list.Add(I("negative"), NaString, -5);
    struct Case {
        uint32_t flags;
        const char* key;
        const char* from;  // "n/a": not given
        int32_t lines;
        bool expected;
        const char* why;
    };
    constexpr uint32_t Both = ConsiderFrom | ConsiderLines;
    // A count of -1 matches from either side, but n/a matches any poster only when it is the
    // stored one. The line rows follow from the query's range: 91 reaches up to 100.1 and so holds
    // 100, 90 stops near 99, 111 starts at 99.9 and 112 at 100.8.
    const Case cases[] = {
        {ConsiderFrom, "anyone", "Someone", -1, true, "stored n/a matches any poster"},
        {ConsiderFrom, "anyone", "n/a", -1, true, "n/a matches n/a"},
        {ConsiderFrom, "jo's", "Jo", -1, true, "the same poster"},
        {ConsiderFrom, "jo's", "Al", -1, false, "another poster"},
        {ConsiderFrom, "jo's", "n/a", -1, false, "a query of n/a matches only n/a"},
        {ConsiderFrom, "hundred", "Al", 5, true, "lines ignored when not considered"},
        {0, "jo's", "Al", -1, true, "poster ignored when not considered"},
        {0, "nobody's", "Jo", -1, false, "no such key"},
        {ConsiderLines, "hundred", "n/a", 90, false, "below the range of 90"},
        {ConsiderLines, "hundred", "n/a", 91, true, "the lowest count whose range holds 100"},
        {ConsiderLines, "hundred", "n/a", 111, true, "100 lies within 111's range"},
        {ConsiderLines, "hundred", "n/a", 112, false, "above the range of 112"},
        {ConsiderLines, "hundred", "n/a", -1, true, "a query of -1 matches any count"},
        {ConsiderLines, "unknown", "n/a", 5000, true, "a stored -1 matches any count"},
        {ConsiderLines, "negative", "n/a", -5, true, "a negative count matches itself"},
        {ConsiderLines, "negative", "n/a", -1, true, "a query of -1 matches a negative count"},
        {ConsiderLines, "negative", "n/a", 5, false, "a positive count is out of its range"},
        {ConsiderLines, "unknown", "n/a", -5, true, "a stored -1 matches a negative count"},
        {ConsiderLines, "jo's", "Al", -1, true, "poster ignored when only lines count"},
        {0, "hundred", "n/a", 5, true, "lines ignored when not considered"},
        {Both, "jo's hundred", "Jo", 95, true, "the same poster, lines in range"},
        {Both, "jo's hundred", "Al", 100, false, "the lines match, the poster does not"},
        {Both, "jo's hundred", "Jo", 200, false, "the poster matches, the lines do not"},
        {Both, "jo's hundred", "n/a", -1, false, "n/a against a stored poster"},
        {Both, "anyone", "Al", 7, true, "stored n/a and -1 match anything"},
        {0, "jo's hundred", "Al", 5, true, "neither considered"},
    };
    for (const Case& c : cases) {
        list.flags = c.flags;
        const InternedStr from = std::string(c.from) == "n/a" ? NaString : I(c.from);
        EXPECT_EQ(list.Test(I(c.key), from, c.lines, false), c.expected)
            << c.key << " by " << c.from << ", " << c.lines << " lines, flags " << c.flags << ": "
            << c.why;
    }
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
    // With size 1 the threshold is 0, so one stamp already reaches the size and the next call
    // shifts it to zero. Adding "two" thus drops "one", and Test drops "two" before it searches,
    // which is why it misses an entry just added.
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
    // The counter is at 4, the size, and the threshold is 3, so this Add first takes 1 off every
    // stamp: k1 falls to 0 and goes, k2 to k4 become 1 to 3, and k5 gets 4.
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
    // The 2048th Add only brings the counter up to the size; this Test purges although it finds
    // nothing. The shift is 2048 - 1792 = 256, so s256 falls to 0 and s257 becomes 1.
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
    // Size 8 has threshold 7 and the counter is 10, so the shift is 3: s1 to s3 go, and s10
    // survives with stamp 7 and is found.
    EXPECT_TRUE(list.Test(I("s10"), NaString, -1, false));
    list.BuildChain();
    EXPECT_EQ(list.EntryCount(), 7);
    EXPECT_EQ(list.ageCounter, 7);
}

TEST_F(DupeListTest, AddTextInternsAndDoesNotPurge) {
    TDupeStringManager& list = *SubjectList;
    // At size 0 an Add would purge the first text before storing the second, so both surviving
    // shows that AddText skips the purge.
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
    // With the poster considered, the two Adds make separate entries under one key, so removal has
    // to go by the entry and not by its text. jo must not be used afterwards.
    list.flags = ConsiderFrom;
    DupeEntry* jo = list.Add(I("s"), I("Jo"), -1);
    list.Add(I("s"), I("Al"), -1);
    list.RemoveEntry(jo);
    EXPECT_EQ(EntryOf(list, "s", "Jo"), nullptr);
    EXPECT_NE(EntryOf(list, "s", "Al"), nullptr);
    EXPECT_TRUE(strings.Contains("s")) << "the text belongs to the string table";
}

// The count goes up when a purge or RemoveEntry takes an entry out, and stays put for a renewal or
// a new entry. While it is unchanged, entry pointers taken earlier still point at live entries.
TEST_F(DupeListTest, DeparturesCountEntriesThatLeaveAndNothingElse) {
    TDupeStringManager& list = *SubjectList;
    list.SetSize(4);
    for (const char* key : {"k1", "k2", "k3", "k4"}) {
        list.Add(I(key), NaString, -1);
    }
    list.Test(I("k2"), NaString, -1, false);  // purges with shift 1: k1 leaves
    EXPECT_EQ(list.Departures(), 1u);
    list.Add(I("k2"), NaString, -1);  // a renewal, after a purge that drops nobody
    list.AddText("typed", "n/a", -1);
    EXPECT_EQ(list.Departures(), 1u);
    list.RemoveEntry(EntryOf(list, "typed"));
    EXPECT_EQ(list.Departures(), 2u);
}

TEST_F(DupeListTest, AWatchLosesItsEntryWhenItLeavesAndNeverFindsItsSuccessor) {
    TDupeStringManager& list = *SubjectList;
    list.SetSize(4);
    DupeEntry* oldest = list.Add(I("k1"), NaString, -1);
    DupeEntry* kept = list.Add(I("k2"), NaString, -1);
    // A freed node can be handed out again, so a plain pointer to k1 could end up naming a newer
    // entry. A watch turns null when its entry leaves, and two on the same entry are both cleared.
    TDupeEntryWatch purged(list, oldest);
    TDupeEntryWatch again(list, oldest);
    TDupeEntryWatch survivor(list, kept);
    {
        TDupeEntryWatch removed(list, EntryOf(list, "k2"));
        list.RemoveEntry(removed.Entry());
        EXPECT_EQ(removed.Entry(), nullptr);
        EXPECT_EQ(survivor.Entry(), nullptr);
    }
    kept = list.Add(I("k2"), NaString, -1);
    TDupeEntryWatch newer(list, kept);
    list.Add(I("k3"), NaString, -1);
    list.Add(I("k4"), NaString, -1);
    // The purge drops k1; the Add then takes a node from the pool, likely k1's own.
    DupeEntry* successor = list.Add(I("k5"), NaString, -1);
    EXPECT_EQ(purged.Entry(), nullptr);
    EXPECT_EQ(again.Entry(), nullptr);
    // A purge renumbers the entries it keeps but does not move them, so this pointer still holds.
    EXPECT_EQ(newer.Entry(), kept);
    EXPECT_EQ(EntryOf(list, "k5"), successor);
}

}  // namespace
