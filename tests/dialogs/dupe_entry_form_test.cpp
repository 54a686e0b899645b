// The entry editor apart from its window: what its fields show for an entry, how OK reads
// them, and what OK does to the list, also when the opened entry left it meanwhile.
#include "dialogs/dupe_entry_form.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/dialogs/released_entries.h"
#include "tests/dupes/dupe_list_fixture.h"

namespace {

TEST(ReadEntryForm, TakesOnlyWhatIsCheckedAndCutsEachField) {
    struct Case {
        const char* what;
        DupeEntryForm form;
        DupeEntryValues expected;
    };
    const std::string longText(300, 't');
    const Case cases[] = {
        {"as it opens to add", {}, {"", "n/a", -1}},
        {"unchecked fields are not read", {"x", false, "Jo", false, "12"}, {"x", "n/a", -1}},
        {"an empty name is no name", {"x", true, "", false, ""}, {"x", "n/a", -1}},
        {"a name", {"x", true, "Jo", true, "12"}, {"x", "Jo", 12}},
        {"N/A is an ordinary name", {"x", true, "N/A", false, ""}, {"x", "N/A", -1}},
        {"an empty count is 0", {"x", false, "", true, ""}, {"x", "n/a", 0}},
        {"a count that is no number is 0", {"x", false, "", true, "abc"}, {"x", "n/a", 0}},
        {"blanks, a sign, digits", {"x", false, "", true, "  -12x"}, {"x", "n/a", -12}},
        {"a plus", {"x", false, "", true, "+7"}, {"x", "n/a", 7}},
        {"past 32 bits", {"x", false, "", true, "99999999999"}, {"x", "n/a", 2147483647}},
        {"15 characters of a count", {"x", false, "", true, "000000000000000123"}, {"x", "n/a", 0}},
        {"255 characters of text and name",
         {longText, true, longText, false, ""},
         {longText.substr(0, 255), longText.substr(0, 255), -1}},
    };
    for (const Case& c : cases) {
        DupeEntryValues got = ReadEntryForm(c.form);
        EXPECT_EQ(got.text, c.expected.text) << c.what;
        EXPECT_EQ(got.from, c.expected.from) << c.what;
        EXPECT_EQ(got.lines, c.expected.lines) << c.what;
    }
}

class DupeEntryFormTest : public DupeListFixture {
  protected:
    void SetUp() override {
        DupeListFixture::SetUp();
        list = SubjectList;
    }
    // "opened" and k2 to k4 in a list of size 4: the next purge drops "opened". Returns it.
    DupeEntry* FillToThePurge() {
        list->SetSize(4);
        DupeEntry* opened = list->Add(I("opened"), NaString, -1);
        for (const char* key : {"k2", "k3", "k4"}) {
            list->Add(I(key), NaString, -1);
        }
        return opened;
    }

    TDupeStringManager* list = nullptr;  // made by SetUp
};

TEST_F(DupeEntryFormTest, TheFieldsShowTheEntryAndANegativeCountAsNotGiven) {
    DupeEntryForm adding = FormForEntry(nullptr);
    EXPECT_EQ(adding.text, "");
    EXPECT_FALSE(adding.specifyFrom);
    EXPECT_FALSE(adding.specifyLines);

    DupeEntryForm named = FormForEntry(list->Add(I("a subject"), I("Jo"), 0));
    EXPECT_EQ(named.text, "a subject");
    EXPECT_TRUE(named.specifyFrom);
    EXPECT_EQ(named.from, "Jo");
    EXPECT_TRUE(named.specifyLines);
    EXPECT_EQ(named.lines, "0");

    DupeEntryForm plain = FormForEntry(list->Add(I("another"), NaString, -5));
    EXPECT_FALSE(plain.specifyFrom);
    EXPECT_EQ(plain.from, "");
    EXPECT_FALSE(plain.specifyLines) << "any negative count shows as not given";
    EXPECT_EQ(plain.lines, "");
}

TEST_F(DupeEntryFormTest, AddingAsItOpensAddsAnEmptyText) {
    DupeEntry* e = ApplyEntryForm(*list, nullptr, FormForEntry(nullptr));
    EXPECT_STREQ(e->text, "");
    EXPECT_EQ(e->from, NaString);
    EXPECT_EQ(e->lines, -1);
    EXPECT_EQ(e->stamp, 1);
}

TEST_F(DupeEntryFormTest, ATypedNaIsNoNameButItsCapitalsAreOne) {
    EXPECT_EQ(ApplyEntryForm(*list, nullptr, {"x", true, "n/a", false, ""})->from, NaString);
    EXPECT_STREQ(ApplyEntryForm(*list, nullptr, {"y", true, "N/A", false, ""})->from, "N/A");
}

TEST_F(DupeEntryFormTest, OkWithoutChangesTakesTheEntryOutAndAddsItBackNewest) {
    DupeEntry* opened = list->Add(I("s"), I("Jo"), 40);
    list->Add(I("t"), NaString, -1);
    TDupeEntryWatch watch(*list, opened);
    DupeEntry* e = ApplyEntryForm(*list, &watch, FormForEntry(opened));
    EXPECT_EQ(e->stamp, 3);
    EXPECT_EQ(e->from, I("Jo"));
    EXPECT_EQ(e->lines, 40);
    list->BuildChain();
    EXPECT_EQ(list->EntryCount(), 2);
}

TEST_F(DupeEntryFormTest, OkOnANegativeCountStoresNotGiven) {
    DupeEntry* opened = list->Add(I("s"), NaString, -5);
    TDupeEntryWatch watch(*list, opened);
    EXPECT_EQ(ApplyEntryForm(*list, &watch, FormForEntry(opened))->lines, -1);
}

TEST_F(DupeEntryFormTest, AnEditThatMatchesAnotherEntryDisappearsIntoIt) {
    list->flags = 0;  // neither name nor count considered
    DupeEntry* other = list->Add(I("target"), I("Al"), 10);
    DupeEntry* opened = list->Add(I("typo"), I("Jo"), 99);
    TDupeEntryWatch watch(*list, opened);
    DupeEntry* e = ApplyEntryForm(*list, &watch, {"target", true, "Jo", true, "99"});
    EXPECT_EQ(e, other);
    EXPECT_EQ(e->from, I("Al"));
    EXPECT_EQ(e->lines, 10);
    EXPECT_EQ(e->stamp, 3);
    EXPECT_EQ(EntryOf(*list, "typo", "Jo"), nullptr);
}

// A purge while the editor is open drops the opened entry, and a request then adds another
// in its place (often in the very node it had): OK must leave that one alone.
TEST_F(DupeEntryFormTest, OkAfterTheEntryWasPurgedOnlyAdds) {
    DupeEntry* opened = FillToThePurge();
    TDupeEntryWatch watch(*list, opened);
    DupeEntryForm form = FormForEntry(opened);
    form.text = "opened, edited";
    DupeEntry* successor = list->Add(I("successor"), NaString, -1);  // purges "opened" first
    ASSERT_EQ(watch.Entry(), nullptr);

    ApplyEntryForm(*list, &watch, form);
    EXPECT_EQ(EntryOf(*list, "successor"), successor);
    EXPECT_NE(EntryOf(*list, "opened, edited"), nullptr);
    list->BuildChain();
    EXPECT_EQ(list->EntryCount(), 5);
}

// The same with the purged entry poisoned: OK must not so much as read it. The typed text
// matches an entry that is there, so OK takes no node from the pool (that would read the
// poisoned free nodes) and only renews that entry.
TEST_F(DupeEntryFormTest, OkNeverReadsThePurgedEntry) {
    list->flags = 0;
    DupeEntry* opened = FillToThePurge();
    TDupeEntryWatch watch(*list, opened);
    DupeEntryForm form = FormForEntry(opened);
    form.text = "k3";
    TReleasedEntries released(*list);
    list->PurgeIfFull();
    ASSERT_EQ(released.PoisonDeparted(), 1u);

    DupeEntry* renewed = ApplyEntryForm(*list, &watch, form);
    EXPECT_STREQ(renewed->text, "k3");
    EXPECT_EQ(renewed->stamp, 4);
    list->BuildChain();
    EXPECT_EQ(list->EntryCount(), 3);
}

}  // namespace
