// The viewer's rows apart from its window: the compare rule, the four columns, the
// counters, Find-Next, and rows that go stale when a purge runs while the viewer is open
// (the released entries are poisoned, so any read of one fails under the sanitizer).
#include "dialogs/dupe_list_rows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/dialogs/released_entries.h"
#include "tests/dupes/dupe_list_fixture.h"

namespace {

TEST(CompareDupeTexts, FoldsOnlyAToZAndTakesBytesAsSigned) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    const Case cases[] = {
        {"abc", "ABC", 0},             // a to z folded to upper case
        {"", "", 0},                   // both end at once
        {"b", "a", 1},                 // the first difference, folded
        {"a", "[", 'A' - '['},         // a folds to A, which sorts before [
        {"`", "A", '`' - 'A'},         // ` is no letter and stays after the capitals
        {"ab", "abc", -'C'},           // a prefix sorts before the longer text
        {"abc\xE9", "abc", -23},       // a high byte sorts before the end of a text
        {"\xE9", "a", -23 - 'A'},      // and before every ASCII byte
        {"\xE0", "\xE9", -32 + 23},    // high bytes among themselves, as signed
        {"\xC0x", "\xE0x", -64 + 32},  // no folding beyond ASCII
        {"Zebra", "apple", 'Z' - 'A'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompareDupeTexts(c.a, c.b), c.expected) << c.a << " / " << c.b;
        EXPECT_EQ(CompareDupeTexts(c.b, c.a), -c.expected) << c.b << " / " << c.a;
    }
}

TEST(DeleteQuestion, NamesTheTextAndCutsALongOneToFit) {
    EXPECT_EQ(DeleteQuestion("a.rar"), "Remove a.rar from dupe list ?");
    std::string fits(231, 'x');
    EXPECT_EQ(DeleteQuestion(fits.c_str()), "Remove " + fits + " from dupe list ?");
    std::string longer(400, 'y');
    std::string question = DeleteQuestion(longer.c_str());
    EXPECT_EQ(question.size(), 255u);
    EXPECT_EQ(question, "Remove " + std::string(228, 'y') + "... from dupe list ?");
}

class DupeListRowsTest : public DupeListFixture {
  protected:
    void SetUp() override {
        DupeListFixture::SetUp();
        list = SubjectList;
        rows.emplace(*list);
    }
    DupeEntry* Add(const std::string& key, const std::string& from = "n/a", int32_t lines = -1) {
        return list->Add(I(key), I(from), lines);
    }
    static std::vector<std::string> Texts(const TDupeListRows& shown) {
        std::vector<std::string> texts;
        for (std::size_t i = 0; i < shown.Count(); ++i) {
            texts.push_back(shown.EntryAt(i)->text);
        }
        return texts;
    }

    // Made by SetUp, once the lists are.
    TDupeStringManager* list = nullptr;
    std::optional<TDupeListRows> rows;
};

TEST_F(DupeListRowsTest, FormatsTheFourColumns) {
    struct Case {
        int32_t stamp;
        int32_t lines;
        const char* from;
        DupeRowTexts expected;
    };
    const Case cases[] = {
        {5, -1, "n/a", {"      5", "    -1", " n/a        ", "plain"}},
        {12345678, 40, "Jo", {"12345678", "    40", " Jo         ", "plain"}},
        {1, 1234567, "averylongpostername", {"      1", " 1234567", " averylo... ", "plain"}},
        {2, 1, "tenletters", {"      2", "     1", " tenletters ", "plain"}},
        {3, 1, "elevenchars", {"      3", "     1", " elevenc... ", "plain"}},
        {-3, 0, "", {"     -3", "     0", "            ", "plain"}},
    };
    for (const Case& c : cases) {
        DupeEntry* e = Add("plain", c.from, c.lines);
        e->stamp = c.stamp;
        DupeRowTexts got = FormatDupeRow(*e);
        EXPECT_EQ(got.stamp, c.expected.stamp);
        EXPECT_EQ(got.lines, c.expected.lines);
        EXPECT_EQ(got.from, c.expected.from);
        EXPECT_EQ(got.text, c.expected.text);
        list->RemoveEntry(e);
    }
}

TEST_F(DupeListRowsTest, FillSortsByTheRuleAndTakesTheCounters) {
    for (const char* key : {"b", "A", "a2", "\xE9t", "c", "a"}) {
        Add(key);
    }
    rows->Fill();
    ASSERT_FALSE(rows->Stale());
    std::vector<std::string> texts = Texts(*rows);
    ASSERT_EQ(texts.size(), 6u);
    EXPECT_EQ(texts[0], "\xE9t");
    // "A" and "a" are equal under the rule: next to each other, in either order.
    EXPECT_EQ(std::vector<std::string>(texts.begin() + 3, texts.end()),
              (std::vector<std::string>{"a2", "b", "c"}));
    list->BuildChain();
    const DupeListCounters& c = rows->Counters();
    EXPECT_EQ(c.ageCounter, 6);
    EXPECT_EQ(c.size, 2048);
    EXPECT_EQ(c.thresh, 1792);
    EXPECT_EQ(c.entryCount, 6);
    EXPECT_EQ(c.maxDepth, list->MaxDepth());
    EXPECT_EQ(c.avgDepth, list->AvgDepth());
}

// Many texts of few characters (both cases, high bytes, prefixes of each other): the fill
// puts them in the compare rule's order, equal texts in the chain's order.
TEST_F(DupeListRowsTest, FillAgreesWithTheRuleOnManyTexts) {
    const char alphabet[] = {'a', 'A', 'b', 'Z', '[', '`', '0', '\x80', '\xE9', '\xFF'};
    for (std::string prefix : {"", "A common beginning of every text: "}) {
        CreateDupeLists(strings);
        TDupeStringManager& fresh = *SubjectList;
        uint32_t seed = 12345;
        for (int i = 0; i < 3000; ++i) {
            seed = seed * 1103515245u + 12345u;
            std::string key(1 + (seed >> 16) % 12, 'a');
            for (char& c : key) {
                seed = seed * 1103515245u + 12345u;
                c = alphabet[(seed >> 16) % sizeof alphabet];
            }
            fresh.Add(I(prefix + key), I(std::to_string(i % 3)), -1);  // some keys twice
        }
        TDupeListRows filled(fresh);
        filled.Fill();
        std::vector<DupeEntry*> expected;
        for (DupeEntry* e = fresh.FirstEntry(); e != nullptr;
             e = TDupeStringManager::NextEntry(e)) {
            expected.push_back(e);
        }
        std::stable_sort(expected.begin(), expected.end(), [](DupeEntry* a, DupeEntry* b) {
            return CompareDupeTexts(a->text, b->text) < 0;
        });
        EXPECT_EQ(filled.Rows(), expected) << prefix;
    }
}

TEST_F(DupeListRowsTest, AnEmptyListHasNoRowsAndNoMatch) {
    rows->Fill();
    EXPECT_EQ(rows->Count(), 0u);
    EXPECT_EQ(rows->EntryAt(0), nullptr);
    EXPECT_EQ(rows->Counters().entryCount, 0);
    EXPECT_EQ(rows->Counters().maxDepth, 0);
    EXPECT_EQ(rows->Counters().avgDepth, 0);
    int32_t findIndex = -1;
    EXPECT_FALSE(rows->FindNext(findIndex, ""));
    EXPECT_EQ(findIndex, 0);
}

TEST_F(DupeListRowsTest, FindNextTestsTheNameThenTheTextAndNeverWraps) {
    Add("alpha.rar", "Jo");
    Add("beta.rar", "rar fan");
    Add("gamma.zip");
    Add("delta.RAR", "Al");
    rows->Fill();  // alpha, beta, delta, gamma
    int32_t findIndex = -1;
    std::vector<std::size_t> hits;
    while (auto row = rows->FindNext(findIndex, "rAr")) {
        hits.push_back(*row);
    }
    EXPECT_EQ(hits, (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_EQ(findIndex, 4) << "left at the row count";
    EXPECT_FALSE(rows->FindNext(findIndex, "rar")) << "no wrap to the top";
    EXPECT_EQ(findIndex, 4);

    findIndex = -1;
    EXPECT_EQ(rows->FindNext(findIndex, "N/A"), 3u) << "n/a stands in every entry without a name";
    findIndex = -1;
    EXPECT_EQ(rows->FindNext(findIndex, "/"), 3u);
    findIndex = -1;
    EXPECT_EQ(rows->FindNext(findIndex, "al"), 0u) << "alpha by its text";
    EXPECT_EQ(rows->FindNext(findIndex, "al"), 2u) << "delta by its name Al";
    findIndex = -1;
    EXPECT_FALSE(rows->FindNext(findIndex, "alpha.rar and more"));
}

TEST_F(DupeListRowsTest, TheEmptySearchTextMovesOneRowAPress) {
    for (const char* key : {"c", "a", "b"}) {
        Add(key);
    }
    rows->Fill();
    int32_t findIndex = -1;
    for (std::size_t expected = 0; expected < 3; ++expected) {
        EXPECT_EQ(rows->FindNext(findIndex, ""), expected);
    }
    EXPECT_FALSE(rows->FindNext(findIndex, ""));
    EXPECT_EQ(findIndex, 3);
}

TEST_F(DupeListRowsTest, FindNextGoesOnFromTheSameIndexAfterARefill) {
    Add("b1");
    Add("c1");
    rows->Fill();
    int32_t findIndex = -1;
    ASSERT_EQ(rows->FindNext(findIndex, "1"), 0u);  // b1
    Add("a1");
    rows->Fill();  // a1, b1, c1
    EXPECT_EQ(findIndex, 0);
    EXPECT_EQ(rows->FindNext(findIndex, "1"), 1u);
    EXPECT_STREQ(rows->EntryAt(1)->text, "b1") << "b1 again: it moved down into row 1";
}

TEST_F(DupeListRowsTest, AdditionsLeaveTheRowsAsTheyWere) {
    Add("a");
    rows->Fill();
    Add("b");
    list->Test(I("a"), NaString, -1, true);
    EXPECT_FALSE(rows->Stale());
    EXPECT_EQ(Texts(*rows), (std::vector<std::string>{"a"}));
    rows->Fill();
    EXPECT_EQ(Texts(*rows), (std::vector<std::string>{"a", "b"}));
}

// The purge that a request runs while the viewer is open, in the middle of each case.
TEST_F(DupeListRowsTest, APurgeMakesTheRowsStaleUntilTheNextFill) {
    list->SetSize(8);  // keeps 7
    for (int i = 1; i <= 8; ++i) {
        Add("entry " + std::to_string(i));
    }
    rows->Fill();
    int32_t findIndex = -1;
    ASSERT_EQ(rows->FindNext(findIndex, "entry"), 0u);
    {
        TReleasedEntries released(*list);
        list->PurgeIfFull();
        ASSERT_EQ(released.PoisonDeparted(), 1u);

        EXPECT_TRUE(rows->Stale());
        EXPECT_EQ(rows->Count(), 8u) << "the rows as of their fill";
        for (std::size_t i = 0; i < rows->Count(); ++i) {
            EXPECT_EQ(rows->EntryAt(i), nullptr);
        }
        int32_t fromTheTop = -1;
        EXPECT_FALSE(rows->FindNext(fromTheTop, "entry"));
        EXPECT_EQ(fromTheTop, -1) << "a stale search looks at nothing";

        rows->Fill();
        EXPECT_FALSE(rows->Stale());
        EXPECT_EQ(rows->Counters().entryCount, 7);
        EXPECT_EQ(rows->Counters().ageCounter, 7);
        EXPECT_STREQ(rows->EntryAt(0)->text, "entry 2");
        EXPECT_EQ(rows->FindNext(findIndex, "entry"), 1u);
    }
}

TEST_F(DupeListRowsTest, ARemovalElsewhereMakesTheRowsStale) {
    DupeEntry* gone = Add("gone");
    Add("kept");
    rows->Fill();
    TReleasedEntries released(*list);
    list->RemoveEntry(gone);
    released.PoisonDeparted();
    EXPECT_EQ(rows->EntryAt(0), nullptr);
    EXPECT_EQ(rows->EntryAt(1), nullptr);
    rows->Fill();
    EXPECT_EQ(Texts(*rows), (std::vector<std::string>{"kept"}));
}

}  // namespace
