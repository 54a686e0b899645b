// Tables far beyond their first 1024 buckets: the string table through several doublings,
// a list purging while it grows, and list files of many thousand lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dupe_list_fixture.h"
#include "dupes/list_file.h"
#include "tests/support/temp_dir.h"

namespace {

std::string Text(int i) {
    return "text number " + std::to_string(i);
}

struct ChainFacts {
    std::vector<const StringNode*> nodes;
    int32_t maxDepth = 0;
    int64_t depthSum = 0;
};

// Walks the iteration chain, checking that it runs by bucket ascending and, within a
// bucket, by insertion order descending (insertedAt gives each node's insertion number).
ChainFacts WalkChain(TStringManager& table, const std::map<const StringNode*, int>& insertedAt) {
    ChainFacts facts;
    uint32_t bucket = 0;
    int32_t depth = 0;
    int lastInserted = 0;
    for (StringNode* n = table.BuildChain(); n != nullptr; n = n->chainNext) {
        const uint32_t b = n->hash & table.Mask();
        EXPECT_EQ(n->hash, HASH(n->text));
        EXPECT_GE(b, bucket) << "bucket order";
        if (b != bucket || facts.nodes.empty()) {
            depth = 0;
        } else {
            EXPECT_LT(insertedAt.at(n), lastInserted) << "newest first within a bucket";
        }
        bucket = b;
        depth += 1;
        lastInserted = insertedAt.at(n);
        facts.maxDepth = std::max(facts.maxDepth, depth);
        facts.depthSum += depth;
        facts.nodes.push_back(n);
    }
    return facts;
}

TEST(GrowingTableTest, DoublingsKeepEveryTextHandleOrderAndStatistic) {
    TStringManager table(sizeof(StringNode), 10);
    std::map<const StringNode*, int> insertedAt;
    std::vector<InternedStr> handles;
    const int total = 20000;
    for (int i = 0; i < total; ++i) {
        StringNode* node = table.Intern(Text(i).c_str());
        insertedAt[node] = i + 1;
        handles.push_back(node->text);
        constexpr std::size_t Load = TStringManager::NodesPerBucket;
        EXPECT_GE(Load * table.BucketCount(), table.NodeCount()) << "doubles once it holds more";
        EXPECT_LT(Load * (table.BucketCount() / 2),
                  std::max<std::size_t>(table.NodeCount(), Load * 1024));
        if (i == 1023 || i == 1024 || i == 5000 || i == total - 1) {
            const ChainFacts facts = WalkChain(table, insertedAt);
            EXPECT_EQ(facts.nodes.size(), static_cast<std::size_t>(i + 1));
            EXPECT_EQ(std::set<const StringNode*>(facts.nodes.begin(), facts.nodes.end()).size(),
                      facts.nodes.size())
                << "each node once";
            EXPECT_EQ(table.EntryCount(), i + 1);
            EXPECT_EQ(table.MaxDepth(), facts.maxDepth);
            EXPECT_EQ(table.AvgDepth(), static_cast<int32_t>(facts.depthSum / (i + 1)));
        }
    }
    EXPECT_EQ(table.BucketCount(), 16384u) << "1024 doubled four times";
    EXPECT_EQ(table.Bits(), 14);
    EXPECT_EQ(table.Mask(), 16383u);
    for (int i = 0; i < total; ++i) {
        StringNode* node = table.Find(Text(i).c_str());
        ASSERT_NE(node, nullptr) << i;
        EXPECT_EQ(node->text, handles[i]) << "a handle never moves";
        EXPECT_EQ(table.Intern(Text(i).c_str())->refCount, 3);
    }
}

TEST(GrowingTableTest, TheFirstDoublingGivesTheSentinelsBackToThePool) {
    TStringManager table(sizeof(StringNode), 10);
    const int full = 1024 * TStringManager::NodesPerBucket;  // nodes before the doubling
    for (int i = 0; i < full; ++i) {
        table.Intern(Text(i).c_str());
    }
    const std::size_t blocks = (1024 + full) / 32;  // the sentinels' and the nodes'
    EXPECT_EQ(table.BlockCount(), blocks);
    EXPECT_EQ(table.BucketCount(), 1024u);
    table.Intern(Text(full).c_str());
    EXPECT_EQ(table.BucketCount(), 2048u);
    EXPECT_EQ(table.BlockCount(), blocks + 1);
    for (int i = full + 1; i < full + 1 + 31 + 1024; ++i) {
        table.Intern(Text(i).c_str());
    }
    EXPECT_EQ(table.BlockCount(), blocks + 1) << "the 1024 sentinels became ordinary nodes";
    EXPECT_EQ(table.Find(""), nullptr) << "no sentinel is ever found as a text";
}

TEST(GrowingTableTest, RemovingAndClearingAfterDoublingsNeverShrinks) {
    TStringManager table(sizeof(StringNode), 10);
    for (int i = 0; i < 5000; ++i) {
        table.Intern(Text(i).c_str());
    }
    for (int i = 0; i < 5000; i += 2) {
        table.Remove(Text(i).c_str(), true);
    }
    EXPECT_EQ(table.NodeCount(), 2500u);
    table.BuildChain();
    EXPECT_EQ(table.EntryCount(), 2500);
    EXPECT_FALSE(table.Contains(Text(10).c_str()));
    EXPECT_TRUE(table.Contains(Text(11).c_str()));
    EXPECT_EQ(table.BucketCount(), 4096u);
    table.Clear();
    EXPECT_EQ(table.NodeCount(), 0u);
    EXPECT_EQ(table.BuildChain(), nullptr);
    EXPECT_EQ(table.BucketCount(), 4096u);
    EXPECT_EQ(table.Intern("again")->refCount, 1);
}

// A walk that is half way along the chain when the table doubles goes on over the chain
// it started on: every node it had not reached yet, once.
TEST(GrowingTableTest, AWalkGoesOnOverItsChainWhenTheTableDoublesUnderIt) {
    TStringManager table(sizeof(StringNode), 10);
    for (int i = 0; i < 1000; ++i) {
        table.Intern(Text(i).c_str());
    }
    std::vector<std::string> seen;
    StringNode* n = table.BuildChain();
    for (int step = 0; step < 500; ++step, n = n->chainNext) {
        seen.push_back(n->text);
    }
    for (int i = 1000; i < 3000; ++i) {
        table.Intern(Text(i).c_str());
    }
    EXPECT_EQ(table.BucketCount(), 2048u);
    for (; n != nullptr; n = n->chainNext) {
        seen.push_back(n->text);
    }
    std::set<std::string> distinct(seen.begin(), seen.end());
    EXPECT_EQ(seen.size(), 1000u);
    EXPECT_EQ(distinct.size(), 1000u);
    EXPECT_TRUE(distinct.count(Text(999)) == 1 && distinct.count(Text(1000)) == 0);
}

class GrowingListTest : public DupeListFixture {};

// Against a plain model of stamps, through the list's doublings and a purge every 625
// stamps: what survives each purge and how it is renumbered, at a size of 5000.
TEST_F(GrowingListTest, PurgesFollowTheRulesWhileTheListDoubles) {
    TDupeStringManager& list = *SubjectList;
    list.SetSize(5000);
    EXPECT_EQ(list.thresh, 4375);
    std::map<std::string, int32_t> model;  // key -> stamp
    int32_t counter = 0;
    auto purgeModel = [&] {
        if (counter < 5000) {
            return;
        }
        const int32_t shift = counter - 4375;
        for (auto it = model.begin(); it != model.end();) {
            it->second -= shift;
            it = it->second <= 0 ? model.erase(it) : std::next(it);
        }
        counter = 4375;
    };
    for (int i = 0; i < 12000; ++i) {
        // Mostly new keys, now and then one seen a while ago.
        const std::string key = i % 7 == 3 ? Text(i - 3000 > 0 ? i - 3000 : i) : Text(i);
        purgeModel();
        model[key] = ++counter;
        list.Add(I(key), NaString, -1);
        if (i % 997 == 0 || i == 11999) {
            ASSERT_EQ(list.ageCounter, counter) << i;
            list.BuildChain();
            ASSERT_EQ(list.EntryCount(), static_cast<int32_t>(model.size())) << i;
            for (DupeEntry* e = list.FirstEntry(); e != nullptr;
                 e = TDupeStringManager::NextEntry(e)) {
                ASSERT_EQ(e->stamp, model.at(e->text)) << e->text;
            }
        }
    }
    EXPECT_EQ(list.BucketCount(), 4096u);
    const std::string newest = Text(11999);
    EXPECT_TRUE(list.Test(I(newest), NaString, -1, false));
}

TEST_F(GrowingListTest, RemoveEntryAfterDoublingsFindsItsBucket) {
    TDupeStringManager& list = *FileList;
    list.SetSize(100000);
    std::vector<DupeEntry*> entries;
    for (int i = 0; i < 4000; ++i) {
        entries.push_back(list.Add(I(Text(i)), NaString, -1));
    }
    for (int i = 0; i < 4000; i += 3) {
        list.RemoveEntry(entries[i]);
    }
    list.BuildChain();
    EXPECT_EQ(list.EntryCount(), 4000 - 1334);
    EXPECT_FALSE(list.Test(I(Text(0)), NaString, -1, false));
    EXPECT_TRUE(list.Test(I(Text(1)), NaString, -1, false));
    EXPECT_TRUE(strings.Contains(Text(0).c_str())) << "the texts stay in the string table";
}

class GrowingListFileTest : public DupeListFixture {
  protected:
    // A folder of this test's own: test programs of other builds run at the same time.
    TempDir dir;
    std::string path = dir / "growing.lst";
};

// A file of 40,000 lines in both forms, with merging lines among them: loaded, saved and
// loaded again into fresh lists, every entry comes back with its poster, count and stamp.
TEST_F(GrowingListFileTest, LargeFilesLoadMergeAndRoundTrip) {
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (int i = 1; i <= 40000; ++i) {
            if (i % 2 == 0) {
                std::fprintf(f, "%d subject %d\r\n", i, i);
            } else {
                std::fprintf(f, "%d Poster %d ## subject %d ## %d\r\n", i, i % 13, i, i % 500);
            }
        }
        std::fprintf(f, "40001 subject 2\r\n");  // merges with line 2: same key, n/a, -1
        std::fclose(f);
    }
    SubjectList->SetSize(50000);  // stamps within the size are kept as they are
    LoadList(*SubjectList, path);
    SubjectList->BuildChain();
    EXPECT_EQ(SubjectList->EntryCount(), 40000);
    EXPECT_EQ(SubjectList->ageCounter, 40001);
    EXPECT_EQ(EntryOf(*SubjectList, "subject 2")->stamp, 40001);
    EXPECT_EQ(EntryOf(*SubjectList, "subject 2")->refCount, 2);
    DupeEntry* odd = EntryOf(*SubjectList, "subject 7", "Poster 7");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(odd->lines, 7);
    EXPECT_EQ(odd->stamp, 7);
    ASSERT_EQ(SaveList(*SubjectList, path), std::nullopt);

    std::map<std::string, std::string> before;
    for (DupeEntry* e = SubjectList->FirstEntry(); e; e = TDupeStringManager::NextEntry(e)) {
        before[e->text] =
            std::string(e->from) + "|" + std::to_string(e->lines) + "|" + std::to_string(e->stamp);
    }
    TStringManager again(sizeof(StringNode), 10);
    CreateDupeLists(again);
    SubjectList->SetSize(50000);
    LoadList(*SubjectList, path);
    std::map<std::string, std::string> after;
    for (DupeEntry* e = SubjectList->FirstEntry(); e; e = TDupeStringManager::NextEntry(e)) {
        after[e->text] =
            std::string(e->from) + "|" + std::to_string(e->lines) + "|" + std::to_string(e->stamp);
    }
    EXPECT_EQ(after, before);
}

}  // namespace
