/*
 * Checks the string table from the hash upwards: the scatter values, the hash built on them, then
 * interning, memory reuse, the chain and its statistics. Each table test makes its own table with
 * the size argument 10, which gives 1024 buckets. Intern and Find both raise a node's count, so
 * the expected counts follow from the calls made before. Intern and Remove make the statistics
 * stale and BuildChain renews them, which is why it runs before they are read.
 */
#include <gtest/gtest.h>

#include <bit>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dupes/string_manager.h"
#include "util/scatter_table.h"

namespace {

// Texts "k0", "k1", ... whose hash falls into the given bucket of a 1024-bucket table.
std::vector<std::string> TextsInBucket(uint32_t bucket, std::size_t count) {
    std::vector<std::string> found;
    for (int i = 0; found.size() < count; ++i) {
        std::string text = "k" + std::to_string(i);
        // The mask keeps the low ten bits, which are the bucket number in a table made with 10;
        // tables of another size would need another mask.
        if ((HASH(text.c_str()) & 1023u) == bucket) {
            found.push_back(text);
        }
    }
    return found;
}

TEST(ScatterTableTest, ValuesAreDistinctAndSpreadOverEveryBit) {
    std::set<uint32_t> distinct(ScatterTable, ScatterTable + 256);
    EXPECT_EQ(distinct.size(), 256u);
    for (int bit = 0; bit < 32; ++bit) {
        int ones = 0;
        for (uint32_t v : ScatterTable) {
            ones += (v >> bit) & 1u;
        }
        // Over 256 values an evenly spread bit is set about 128 times; 97 to 159 is accepted.
        EXPECT_GT(ones, 96) << "bit " << bit;
        EXPECT_LT(ones, 160) << "bit " << bit;
    }
}

TEST(HashTest, FollowsTheShiftAddXorRule) {
    EXPECT_EQ(HASH(""), 0u);
    // The hash starts at 0, so the first byte gives its scatter value alone; the second is mixed
    // in after the old hash is shifted and added.
    const uint32_t a = ScatterTable[static_cast<unsigned char>('a')];
    EXPECT_EQ(HASH("a"), a);
    EXPECT_EQ(HASH("ab"), ((a >> 15) + (a << 1)) ^ ScatterTable[static_cast<unsigned char>('b')]);
    // Where char is signed, 0xE9 is -23, which would index in front of the table if it were not
    // converted first.
    const char high[] = {static_cast<char>(0xE9), 0};
    EXPECT_EQ(HASH(high), ScatterTable[0xE9]) << "bytes hash as unsigned values";
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST(HashDeathTest, NullTextEndsTheProgramWithTheAssertionLine) {
    EXPECT_DEATH(HASH(nullptr), "Assertion failed: name, file HASH, line 39");
}
#endif

TEST(StringManagerTest, InterningTwiceGivesOneNodeAndCountsTheHit) {
    TStringManager table(sizeof(StringNode), 10);
    StringNode* first = table.Intern("Some subject");
    StringNode* second = table.Intern("Some subject");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->refCount, 2);
    EXPECT_STREQ(first->text, "Some subject");
    EXPECT_NE(table.Intern("some subject"), first) << "case matters";
    EXPECT_EQ(table.Find("Some subject"), first);
    EXPECT_EQ(first->refCount, 3) << "Find counts too";
    EXPECT_TRUE(table.Contains("some subject"));
    EXPECT_FALSE(table.Contains("absent"));
    EXPECT_EQ(table.Find("absent"), nullptr);
}

// A text given by its length (a record's field, with more bytes after it) is the same
// text as the terminated one: the same hash, the same node, and a copy that ends where
// the text does.
TEST(StringManagerTest, TextGivenByItsLengthIsTheTerminatedText) {
    for (const char* text : {"", "a", "Some subject", "Re: [01/12] \"archive.part07.rar\" yEnc"}) {
        EXPECT_EQ(HashOf(text), HASH(text)) << text;
    }
    TStringManager table(sizeof(StringNode), 10);
    const std::string record = "Some subject and what follows it in the record";
    // The first 12 characters are "Some subject" with no terminator after them, so the table must
    // go by the length and end its copy itself.
    const std::string_view field = std::string_view(record).substr(0, 12);
    StringNode* fromView = table.Intern(field);
    EXPECT_STREQ(fromView->text, "Some subject");
    EXPECT_EQ(TStringManager::StoredHash(fromView->text), HASH("Some subject"));
    EXPECT_EQ(table.Intern("Some subject"), fromView);
    EXPECT_EQ(table.Intern(field), fromView);
    EXPECT_EQ(fromView->refCount, 3);
    EXPECT_NE(table.Intern(std::string_view(record).substr(0, 11)), fromView) << "a prefix";
    EXPECT_NE(table.Intern(std::string_view(record).substr(0, 13)), fromView) << "a longer text";
    // A default view has a null data pointer, yet it counts as the empty text, while HASH ends the
    // program on a null.
    EXPECT_EQ(table.Intern(std::string_view()), table.Intern(""));
}

// The stored texts of every size, through removals and new texts: each text stays as it
// was stored, and the memory of a freed text goes to the next text of its size (up to the
// longest block the arena carves; a longer text has a heap block of its own).
TEST(StringManagerTest, FreedTextMemoryGoesToTheNextTextOfItsSize) {
    TStringManager table(sizeof(StringNode), 10);
    std::vector<std::string> kept;
    // Each text needs its size plus 5 bytes. The pairs 3 and 4, 11 and 12, 507 and 508 need 8 and
    // 9, 16 and 17, 512 and 513, which covers both sides of those totals.
    for (std::size_t size : {0, 1, 3, 4, 11, 12, 48, 255, 507, 508, 600, 5000}) {
        const std::string first(size, 'a');
        const std::string second = size == 0 ? std::string() : std::string(size, 'b');
        // This text stays stored while its neighbours are freed and replaced; the last loop shows
        // that reused memory did not overwrite it.
        kept.push_back(std::string(size, 'k') + "!");
        table.Intern(kept.back().c_str());
        InternedStr freed = table.Intern(first.c_str())->text;
        table.Remove(first.c_str(), true);
        // Only one text has length zero, so there is no different second text to take the freed
        // memory.
        if (size == 0) {
            continue;
        }
        InternedStr reused = table.Intern(second.c_str())->text;
        if (size + 5 <= TextArena::LargestCarved) {  // the hash, the text and its end
            EXPECT_EQ(reused, freed) << size;
        }
        EXPECT_EQ(std::string(reused), second) << size;
        EXPECT_EQ(TStringManager::StoredHash(reused), HASH(second.c_str())) << size;
    }
    for (const std::string& text : kept) {
        ASSERT_NE(table.Find(text.c_str()), nullptr) << text.size();
        EXPECT_STREQ(table.Find(text.c_str())->text, text.c_str());
    }
}

TEST(StringManagerTest, EmptyTextIsAnEntryOfBucketZero) {
    TStringManager table(sizeof(StringNode), 10);
    StringNode* empty = table.Intern("");
    EXPECT_EQ(table.BuildChain(), empty) << "bucket 0 comes first";
    EXPECT_EQ(table.EntryCount(), 1);
}

TEST(StringManagerTest, EmptyTableStatistics) {
    TStringManager table(sizeof(StringNode), 10);
    EXPECT_EQ(table.BuildChain(), nullptr);
    EXPECT_TRUE(table.StatsValid());
    EXPECT_EQ(table.EntryCount(), 0);
    EXPECT_EQ(table.MaxDepth(), 0);
    EXPECT_EQ(table.AvgDepth(), 0);
}

TEST(StringManagerTest, ChainRunsByBucketThenNewestFirstWithCachedStatistics) {
    TStringManager table(sizeof(StringNode), 10);
    std::vector<std::string> three = TextsInBucket(1, 3);
    std::string other = TextsInBucket(0, 1)[0];
    for (const std::string& t : three) {
        table.Intern(t.c_str());
    }
    // Interned last but in bucket 0, so it must lead the chain, ahead of the bucket 1 texts in
    // reverse order of arrival.
    table.Intern(other.c_str());
    EXPECT_FALSE(table.StatsValid());

    std::vector<std::string> order;
    for (StringNode* n = table.BuildChain(); n != nullptr; n = n->chainNext) {
        order.push_back(n->text);
    }
    EXPECT_EQ(order, (std::vector<std::string>{other, three[2], three[1], three[0]}));
    EXPECT_EQ(table.EntryCount(), 4);
    EXPECT_EQ(table.MaxDepth(), 3);
    EXPECT_EQ(table.AvgDepth(), 1) << "(1 + 1 + 2 + 3) / 4 truncated";

    StringNode* head = table.BuildChain();
    EXPECT_EQ(table.BuildChain(), head) << "a second walk reuses the chain";
    // Taken from the middle of bucket 1; the count of 3 below shows that the older text behind it
    // is still reached.
    table.Remove(three[1].c_str(), true);
    EXPECT_FALSE(table.StatsValid());
    table.BuildChain();
    EXPECT_EQ(table.EntryCount(), 3);
    EXPECT_FALSE(table.Contains(three[1].c_str()));
    EXPECT_TRUE(table.Contains(three[2].c_str()));
}

TEST(StringManagerTest, PoolTakesBlocksOf32AndReusesReleasedNodes) {
    TStringManager table(sizeof(StringNode), 10);
    EXPECT_EQ(table.BlockCount(), 32u) << "1024 sentinels fill exactly 32 blocks";
    StringNode* first = table.Intern("first");
    EXPECT_EQ(table.BlockCount(), 33u);
    for (int i = 0; i < 31; ++i) {
        table.Intern(("fill" + std::to_string(i)).c_str());
    }
    EXPECT_EQ(table.BlockCount(), 33u);
    table.Remove("first", true);
    StringNode* again = table.Intern("again");
    EXPECT_EQ(again, first) << "the released node comes back first";
    EXPECT_EQ(again->refCount, 1);
    EXPECT_EQ(table.BlockCount(), 33u);
    // "again" took the released node, so block 33 is full with its 32 nodes and this text needs
    // block 34.
    table.Intern("one more");
    EXPECT_EQ(table.BlockCount(), 34u);
}

TEST(StringManagerTest, ClearEmptiesEveryBucket) {
    TStringManager table(sizeof(StringNode), 10);
    for (int i = 0; i < 100; ++i) {
        table.Intern(std::to_string(i).c_str());
    }
    table.Clear();
    EXPECT_EQ(table.BuildChain(), nullptr);
    EXPECT_EQ(table.EntryCount(), 0);
    EXPECT_FALSE(table.Contains("5"));
    // A count of 1 shows a new entry; a node left over from before Clear would have given 2.
    EXPECT_EQ(table.Intern("5")->refCount, 1);
}

TEST(StringManagerTest, RemoveOfAnAbsentTextStillInvalidates) {
    TStringManager table(sizeof(StringNode), 10);
    table.Intern("a");
    table.BuildChain();
    // Nothing is removed, yet the statistics go stale, so a caller has to build the chain again
    // before reading them.
    table.Remove("absent", true);
    EXPECT_FALSE(table.StatsValid());
    EXPECT_TRUE(table.Contains("a"));
}

}  // namespace
