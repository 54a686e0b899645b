// Sweeps of a string table: what each kind of holder keeps survives with its handle, the
// rest is freed and its memory taken again, and a sweep runs when the policy says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dupe_list_fixture.h"
#include "dupes/text_holder.h"

namespace {

// A holder of a few handles, as a service that keeps requests would be.
class HandleBag final : public TextHolder {
  public:
    explicit HandleBag(TStringManager& table) { HoldTextsOf(table); }
    void MarkTexts(TextMarker& marker) const override {
        for (InternedStr h : handles) {
            marker.Keep(h);
        }
    }
    std::vector<InternedStr> handles;
};

class SweepTest : public DupeListFixture {
  protected:
    // The handle of text when the table holds it, without counting a hit.
    InternedStr Held(const std::string& text) {
        StringNode* node = strings.Find(text.c_str());
        if (node == nullptr) {
            return nullptr;
        }
        node->refCount -= 1;
        return node->text;
    }
    int32_t Hits(const std::string& text) {
        StringNode* node = strings.Find(text.c_str());
        node->refCount -= 1;
        return node->refCount;
    }
};

TEST_F(SweepTest, TextsOfEveryKindOfHolderSurviveAndTheRestGo) {
    InternedStr key = I("kept key");
    InternedStr poster = I("kept poster");
    SubjectList->Add(key, poster, 10);
    FileList->SetSize(4);
    FileList->flags = ConsiderFrom;
    for (const char* name : {"purged 1", "purged 2", "purged 3", "purged 4"}) {
        FileList->Add(I(name), NaString, -1);
    }
    FileList->Add(I("shared"), I("kept key"), -1);        // purges "purged 1"; a key as a poster
    FileList->Add(I("file name"), I("file poster"), -1);  // purges "purged 2"
    HandleBag bag(strings);
    bag.handles = {I("in the bag"), nullptr};
    for (int i = 0; i < 3000; ++i) {
        I("seen once " + std::to_string(i));
    }
    strings.Intern("kept poster");  // a hit: its count must come through the sweep
    const int32_t posterHits = Hits("kept poster");

    const std::size_t before = strings.NodeCount();
    const std::size_t freed = strings.Sweep();

    for (const char* text : {"kept key", "kept poster", "file name", "file poster", "shared",
                             "in the bag", "n/a", "purged 3", "purged 4"}) {
        EXPECT_NE(Held(text), nullptr) << text;
    }
    EXPECT_EQ(Held("kept key"), key) << "handles stay what they were";
    EXPECT_EQ(Held("kept poster"), poster);
    EXPECT_EQ(Held("n/a"), NaString);
    EXPECT_EQ(Hits("kept poster"), posterHits);
    EXPECT_EQ(Held("purged 1"), nullptr) << "its entry was purged";
    EXPECT_EQ(Held("purged 2"), nullptr);
    EXPECT_EQ(Held("seen once 17"), nullptr);
    EXPECT_EQ(freed, 3002u);
    EXPECT_EQ(strings.NodeCount(), before - freed);
    strings.BuildChain();
    EXPECT_EQ(static_cast<std::size_t>(strings.EntryCount()), strings.NodeCount());
    EXPECT_EQ(strings.SweepCount(), 1u);

    // The lists still answer by the handles they hold.
    EXPECT_TRUE(FileList->Test(I("shared"), I("kept key"), -1, false));
    EXPECT_TRUE(FileList->Test(I("file name"), I("file poster"), -1, false));
    EXPECT_TRUE(SubjectList->Test(I("kept key"), I("kept poster"), 10, false));
}

TEST_F(SweepTest, FreedNodesAndTextsAreTakenAgain) {
    for (int i = 0; i < 5000; ++i) {
        I("first round " + std::to_string(i));
    }
    strings.Sweep();
    const std::size_t blocks = strings.BlockCount();
    for (int round = 0; round < 5; ++round) {
        for (int i = 0; i < 5000; ++i) {
            I("round " + std::to_string(round) + " " + std::to_string(i));
        }
        strings.Sweep();
        EXPECT_EQ(strings.NodeCount(), 1u) << "only NaString is held";
    }
    EXPECT_EQ(strings.BlockCount(), blocks) << "no round took a new pool block";
}

TEST_F(SweepTest, AHolderLeavesWithItsEndAndATableLetsItsHoldersGo) {
    {
        HandleBag bag(strings);
        bag.handles = {I("bag only")};
        strings.Sweep();
        EXPECT_NE(Held("bag only"), nullptr);
    }
    strings.Sweep();
    EXPECT_EQ(Held("bag only"), nullptr) << "a holder that ended keeps nothing";

    auto table = std::make_unique<TStringManager>(sizeof(StringNode), 10);
    HandleBag outlives(*table);
    outlives.handles = {table->Intern("x")->text};
    table.reset();  // the bag's end must not reach the table that went first
}

TEST_F(SweepTest, AListTableSweepsNothingItDoesNotOwn) {
    SubjectList->Add(I("entry"), NaString, -1);
    EXPECT_EQ(SubjectList->Sweep(), 0u);
    EXPECT_TRUE(SubjectList->Test(I("entry"), NaString, -1, false));
}

TEST_F(SweepTest, SweepsRunWhenTheTableDoubledSinceTheLastOne) {
    HandleBag bag(strings);
    for (int i = 1; i < 4095; ++i) {  // NaString is the first text
        bag.handles.push_back(I("held " + std::to_string(i)));
        EXPECT_FALSE(strings.SweepIfGrown()) << i;
    }
    I("one more");
    EXPECT_TRUE(strings.SweepIfGrown()) << "4096 texts: twice the floor";
    EXPECT_EQ(strings.NodeCount(), 4095u) << "everything but \"one more\" is held";
    for (int i = 0; i < 4094; ++i) {
        I("unheld " + std::to_string(i));
        EXPECT_FALSE(strings.SweepIfGrown()) << i;
    }
    I("the last");
    EXPECT_TRUE(strings.SweepIfGrown()) << "twice the 4095 kept";
    EXPECT_EQ(strings.NodeCount(), 4095u);

    strings.SetSweepPolicy(TStringManager::SweepPolicy::Never);
    for (int i = 0; i < 10000; ++i) {
        I("kept by no sweep " + std::to_string(i));
    }
    EXPECT_FALSE(strings.SweepIfGrown());
    strings.SetSweepPolicy(TStringManager::SweepPolicy::EveryCall);
    EXPECT_TRUE(strings.SweepIfGrown());
    EXPECT_TRUE(strings.SweepIfGrown());
    EXPECT_EQ(strings.NodeCount(), 4095u);
}

}  // namespace
