/*
 * Pins down the text form of a dupe list on disk and the rules by which it is read back. Most
 * tests fill SubjectList in memory or put raw bytes at a temporary path, run SaveList or LoadList
 * on that path, then look at the entries, the ageCounter or the bytes. Round trips call
 * CreateDupeLists between save and load, so that what is found afterwards came through the file.
 * Tests that intern into a second TStringManager switch the lists back to the fixture's strings
 * before it goes out of scope. The last two compare a TListImage with the file SaveList writes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "dupe_list_fixture.h"
#include "dupes/list_file.h"
#include "dupes/list_image.h"
#include "list_snapshot.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_error_print.h"
#include "tests/support/temp_dir.h"
#include "util/home_dir.h"

namespace {

namespace fs = std::filesystem;

class ListFileTest : public DupeListFixture {
  protected:
    void WriteFile(const std::string& bytes) { WriteFileBytes(path, bytes); }
    std::string ReadFile() { return ReadFileBytes(path); }
    // Loads the bytes into the subject list.
    TDupeStringManager& Load(const std::string& bytes) {
        // Tests that load more than once call CreateDupeLists in between, so that their counts
        // start from an empty list. The reference returned is to the list SubjectList points at
        // now, so it is taken again after such a call.
        WriteFile(bytes);
        LoadList(*SubjectList, path);
        return *SubjectList;
    }
    int32_t Entries(TDupeStringManager& list) {
        // The chain is built first, so that the count covers the changes made since it was last
        // built.
        list.BuildChain();
        return list.EntryCount();
    }

    // Declared before path, whose initializer uses it.
    TempDir dir;
    std::string path = dir / "dupesubj.lst";
};

TEST(ListPathTest, JoinsHomeDirWithABackslash) {
    // HomeDir is shared by the whole program, so it is put back at the end. The checks are EXPECT
    // and not ASSERT, which lets the restore run even when one of them fails.
    const std::string saved = HomeDir;
    HomeDir = "C:\\work";
    EXPECT_EQ(ListPath(SubjectListFileName), "C:\\work\\dupesubj.lst");
    HomeDir = "C:\\";
    EXPECT_EQ(ListPath(FileListFileName), "C:\\\\dupefile.lst") << "always a backslash";
    HomeDir = saved;
}

TEST_F(ListFileTest, WritesShortAndLongFormsWithCrLf) {
    TDupeStringManager& list = *SubjectList;
    // The stamp is overwritten by hand to get a known number in the file. With no poster and a
    // count of -1 the short form is enough: stamp, blank, key.
    list.Add(I("Some subject"), NaString, -1)->stamp = 17;
    EXPECT_EQ(SaveList(list, path), std::nullopt);
    EXPECT_EQ(ReadFile(), "17 Some subject\r\n");
    list.RemoveEntry(EntryOf(list, "Some subject"));
    // A line count alone forces the long form, and the absent poster is then spelled out as n/a to
    // fill its field.
    list.Add(I("Other subject"), NaString, 120)->stamp = 18;
    EXPECT_EQ(SaveList(list, path), std::nullopt);
    EXPECT_EQ(ReadFile(), "18 n/a ## Other subject ## 120\r\n");
    // The list is written under this name first and then moved over the real one, so nothing may
    // be left here after a good save.
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST_F(ListFileTest, ReadsEachLineByTheLineRules) {
    struct Case {
        const char* line;
        int32_t stamp;  // 0: the line is ignored
        const char* poster;
        const char* key;
        int32_t lines;
    };
    // Blanks around the text are dropped, and none is needed after the stamp. A count is read as
    // far as its digits go: "7 and more" gives 7, "junk" gives 0, and a missing field gives -1.
    // Stamps wrap at 32 bits: 4294967297 is 2^32 + 1 and becomes 1, while 2147483648 becomes
    // negative. A line whose stamp is not above zero, or which has no text, is ignored.
    const Case cases[] = {
        {"17 Some subject", 17, "n/a", "Some subject", -1},
        {"18 n/a ## Other subject ## 120", 18, "n/a", "Other subject", 120},
        {"19 Jo Poster ## Third subject ## -1", 19, "Jo Poster", "Third subject", -1},
        {"  12   a subject  ", 12, "n/a", "a subject", -1},
        {"\t12\tsubject\t", 12, "n/a", "subject", -1},
        {"12subject", 12, "n/a", "subject", -1},
        {"5 Jo ## key only", 5, "Jo", "key only", -1},
        {"5 Jo ## key ## 7 and more", 5, "Jo", "key", 7},
        {"5 Jo ## key ## +8", 5, "Jo", "key", 8},
        {"5 Jo ## key ## junk", 5, "Jo", "key", 0},
        {"4294967297 wrapped", 1, "n/a", "wrapped", -1},
        {"0 zero stamp", 0, "", "", 0},
        {"-5 minus", 0, "", "", 0},
        {"2147483648 wraps negative", 0, "", "", 0},
        {"42", 0, "", "", 0},
        {"42   ", 0, "", "", 0},
        {"no stamp", 0, "", "", 0},
        {"", 0, "", "", 0},
    };
    for (const Case& c : cases) {
        CreateDupeLists(strings);
        TDupeStringManager& list = Load(std::string(c.line) + "\r\n");
        if (c.stamp == 0) {
            EXPECT_EQ(Entries(list), 0) << c.line;
            // An ignored line must not move the counter either, or a bad stamp would age the real
            // entries.
            EXPECT_EQ(list.ageCounter, 0) << c.line;
            continue;
        }
        // Stops the test here if nothing was read, because the entry is dereferenced below.
        ASSERT_EQ(Entries(list), 1) << c.line;
        DupeEntry* e = list.FirstEntry();
        EXPECT_EQ(e->stamp, c.stamp) << c.line;
        EXPECT_STREQ(e->from, c.poster) << c.line;
        EXPECT_STREQ(e->text, c.key) << c.line;
        EXPECT_EQ(e->lines, c.lines) << c.line;
        EXPECT_EQ(list.ageCounter, c.stamp) << c.line;
        if (std::string(c.poster) == "n/a") {
            // Besides having the right text, the poster has to equal NaString itself, which is
            // also how ListSnapshot marks an entry without a poster.
            EXPECT_EQ(e->from, NaString) << c.line;
        }
    }
}

TEST_F(ListFileTest, SavedListsReadBackUnchangedEvenWithLongestTexts) {
    TDupeStringManager& list = *SubjectList;
    list.flags = ConsiderFrom | ConsiderLines;
    list.SetSize(2000000000);
    const std::string longPoster(255, 'p');
    const std::string longKey = std::string(254, 'k') + "!";
    list.Add(I("short form"), NaString, -1)->stamp = 3;
    list.Add(I("with count"), NaString, 50)->stamp = 2000000000;
    // Key and poster are both at the limit of 255, so this line has 2 + 255 + 4 + 255 + 4 + 10 =
    // 530 characters before its line end.
    list.Add(I(longKey), I(longPoster), -123456789)->stamp = 7;
    list.Add(I("bytes \x01\x7f\xe9\xff"), I("Jo"), 1)->stamp = 8;
    ASSERT_EQ(SaveList(list, path), std::nullopt);
    const std::string written = ReadFile();
    EXPECT_GT(written.size(), 527u + 20u) << "one line is longer than the old reader's window";

    TStringManager otherStrings(sizeof(StringNode), 10);
    CreateDupeLists(otherStrings);
    // Set before the load: a stamp of 2000000000 is above the four entries, so it is kept as it
    // stands only if the size reaches that far. Otherwise the stamps would be renumbered and the
    // second save would differ.
    SubjectList->SetSize(2000000000);
    LoadList(*SubjectList, path);
    EXPECT_EQ(Entries(*SubjectList), 4);
    EXPECT_EQ(SubjectList->ageCounter, 2000000000);
    ASSERT_EQ(SaveList(*SubjectList, path), std::nullopt);
    EXPECT_EQ(ReadFile(), written);
    for (DupeEntry* e = SubjectList->FirstEntry(); e; e = TDupeStringManager::NextEntry(e)) {
        if (std::string(e->text) == "with count") {
            EXPECT_EQ(e->from, NaString);
            EXPECT_EQ(e->lines, 50);
        }
        if (std::string(e->text) == longKey) {
            EXPECT_EQ(std::string(e->from), longPoster);
        }
    }
    // The entries just loaded use texts held by otherStrings, so the lists are made anew on
    // strings before it is destroyed.
    CreateDupeLists(strings);
}

TEST_F(ListFileTest, SavedListsLoadAsTheyWereWhateverTheirTexts) {
    struct Entry {
        const char* key;
        const char* poster;  // null: not given
        int32_t lines;
    };
    // Texts that could be taken for part of the format: separators inside or at the end, blanks
    // that reading would trim, empty texts, line breaks followed by a stamp, and the two extremes
    // of the line count.
    const Entry entries[] = {
        {"same", "Jo", 111},  // 100 added after 111 is an entry of its own
        {"same", "Jo", 100},
        {"same", nullptr, 300},
        {"key ending ##", "Jo", 5},
        {"key ending ##", nullptr, -1},
        {"a ## b", "x ## y", 7},  // given first: an entry without a poster takes any
        {"a ## b", nullptr, -1},
        {"poster ends", "Jo ##", 7},
        {"  blanks around  ", "  Jo  ", 12},
        {"  blanks around  ", nullptr, -1},
        {"", "", 3},
        {"", nullptr, -1},
        {"empty poster", "", -1},
        {"100% sure #1", "%41 ## %", 9},
        {"100% sure #1", nullptr, -1},
        {"\ttab\v\f", "\x7f", -2147483647 - 1},
        {"line\r\nbreaks\rand\nmore\n", "Jo\n1 forged", 2147483647},
        {"\xe9t\xe9 \xff", "Ren\xe9", 1},
    };
    TDupeStringManager& list = *SubjectList;
    for (const Entry& e : entries) {
        list.AddText(e.key, e.poster != nullptr ? e.poster : "n/a", e.lines);
    }
    list.AddText("same", "Jo", 120);  // renews the 111 entry: stamp order is not age order
    // Still 18, as the table has: 120 is 9 away from 111 but 20 away from 100, so the last AddText
    // renewed the first entry and made no new one.
    ASSERT_EQ(Entries(list), 18);
    const std::string before = ListSnapshot(list);
    ASSERT_EQ(SaveList(list, path), std::nullopt);
    const std::string written = ReadFile();

    TStringManager otherStrings(sizeof(StringNode), 10);
    CreateDupeLists(otherStrings);
    LoadList(*SubjectList, path);
    EXPECT_EQ(ListSnapshot(*SubjectList), before);
    ASSERT_EQ(SaveList(*SubjectList, path), std::nullopt);
    EXPECT_EQ(ReadFile(), written);

    std::size_t lineEnds = 0;
    // A line break that got out of a text unchanged would show up here as a line feed without a
    // carriage return, or as a line too many in the count.
    for (std::size_t at = written.find('\n'); at != std::string::npos;
         at = written.find('\n', at + 1)) {
        EXPECT_EQ(written[at - 1], '\r');
        ++lineEnds;
    }
    EXPECT_EQ(lineEnds, 18u) << "one line per entry:\n" << written;
    // A percent sign and a single # cannot be mistaken for a separator, so this key stands in the
    // short form unchanged.
    EXPECT_NE(written.find(" 100% sure #1\r\n"), std::string::npos) << "plain where it can be";
    CreateDupeLists(strings);
}

TEST_F(ListFileTest, TestsAnswerAlikeBeforeAndAfterARestart) {
    TDupeStringManager& list = *SubjectList;
    list.Add(I("same"), I("Jo"), 111);
    list.Add(I("same"), I("Jo"), 100);
    ASSERT_TRUE(list.Test(I("same"), I("Jo"), 121, false)) << "121 is within 10 % of 111";
    ASSERT_EQ(SaveList(list, path), std::nullopt);
    CreateDupeLists(strings);
    LoadList(*SubjectList, path);
    // Both entries have to come back. If just the one with 100 did, 121 would be 21 away from it
    // and the Test below would find nothing.
    EXPECT_EQ(Entries(*SubjectList), 2);
    EXPECT_TRUE(SubjectList->Test(I("same"), I("Jo"), 121, false));
}

// Many entries, so that a table that grows with its entries has grown: the two entries
// of each key must keep their order through the save and the load.
TEST_F(ListFileTest, ALargeListLoadsAsItWas) {
    TDupeStringManager& list = *SubjectList;
    // Large enough for all 6000 entries; at the size a new list starts with, the Adds would purge
    // the early ones.
    list.SetSize(100000);
    for (int i = 0; i < 3000; ++i) {
        const std::string key = "subject " + std::to_string(i);
        list.Add(I(key), I("Jo"), 111);
        list.Add(I(key), I("Jo"), 100);
    }
    const std::string before = ListSnapshot(list);
    ASSERT_EQ(SaveList(list, path), std::nullopt);
    TStringManager otherStrings(sizeof(StringNode), 10);
    CreateDupeLists(otherStrings);
    SubjectList->SetSize(100000);
    LoadList(*SubjectList, path);
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of 6000 lines each.
    EXPECT_TRUE(ListSnapshot(*SubjectList) == before);
    EXPECT_EQ(Entries(*SubjectList), 6000);
    CreateDupeLists(strings);
}

// A subject may hold a line break and, after it, a whole forged line; written as it came,
// that line would be read back with its stamp and purge every real entry at the next Add.
TEST_F(ListFileTest, ALineBreakInATextNeverMakesALineOfItsOwn) {
    TDupeStringManager& list = *SubjectList;
    for (int i = 0; i < 100; ++i) {
        // These take the stamps 1 to 100 and the forged text takes 101, which is the counter
        // expected after the load.
        list.Add(I("real subject " + std::to_string(i)), I("Jo"), 100 + i);
    }
    const std::string forged = "attack\r\n2147483647 forged entry\n2147483646 Jo ## x ## 1";
    list.Add(I(forged), NaString, -1);
    ASSERT_EQ(SaveList(list, path), std::nullopt);
    const std::string written = ReadFile();
    EXPECT_EQ(written.find("\n2147483647"), std::string::npos) << written;

    CreateDupeLists(strings);
    LoadList(*SubjectList, path);
    EXPECT_EQ(EntryOf(*SubjectList, "forged entry"), nullptr);
    EXPECT_EQ(SubjectList->ageCounter, 101);
    SubjectList->Add(I("one more"), NaString, -1);
    // 100 real entries, the one with the line breaks and the new one: the Add purged nothing.
    EXPECT_EQ(Entries(*SubjectList), 102);
    // The text is found again with its line breaks in it, so they were neither dropped nor
    // replaced on the way.
    EXPECT_TRUE(SubjectList->Test(I(forged), NaString, -1, false));
    EXPECT_TRUE(SubjectList->Test(I("real subject 0"), I("Jo"), 100, false));
}

TEST_F(ListFileTest, AStampOutOfAllProportionCannotPurgeTheRest) {
    std::string bytes;
    for (int i = 1; i <= 100; ++i) {
        // Stamps in steps of three make a renumbering visible: subject 1 goes from 3 to 1 and
        // subject 100 from 300 to 100. The last line's stamp lies beyond both the 101 entries and
        // the size, which is what sets the renumbering off.
        bytes += std::to_string(i * 3) + " subject " + std::to_string(i) + "\r\n";
    }
    bytes += "2147483647 forged entry\r\n";
    TDupeStringManager& list = Load(bytes);
    EXPECT_EQ(list.ageCounter, 101) << "renumbered in their order";
    EXPECT_EQ(EntryOf(list, "subject 1")->stamp, 1);
    EXPECT_EQ(EntryOf(list, "subject 100")->stamp, 100);
    EXPECT_EQ(EntryOf(list, "forged entry")->stamp, 101);
    // With the counter left at 2147483647 the other entries would look far too old here and be
    // purged.
    list.Add(I("new"), NaString, -1);
    EXPECT_EQ(Entries(list), 102);

    // Tied stamps share one number, and the counter ends at the largest number given.
    CreateDupeLists(strings);
    TDupeStringManager& tied = Load("9000 a\r\n9000 b\r\n9999 c\r\n");
    EXPECT_EQ(tied.ageCounter, 2);
    EXPECT_EQ(EntryOf(tied, "a")->stamp, 1);
    EXPECT_EQ(EntryOf(tied, "b")->stamp, 1);
    EXPECT_EQ(EntryOf(tied, "c")->stamp, 2);
    tied.Add(I("next"), NaString, -1);
    EXPECT_EQ(EntryOf(tied, "next")->stamp, 3);

    // Stamps up to the number of entries, or up to the size, are kept as they stand.
    CreateDupeLists(strings);
    // Here 30 is above the size of 10 as well as the two entries, so 1 stays 1 and 30 becomes 2.
    SubjectList->SetSize(10);
    TDupeStringManager& small = Load("30 a\r\n1 b\r\n");
    EXPECT_EQ(small.ageCounter, 2);
    CreateDupeLists(strings);
    // A new list keeps its starting size, and 2048 still lies within it, so the gap between 1 and
    // 2048 stays.
    TDupeStringManager& within = Load("2048 a\r\n1 b\r\n");
    EXPECT_EQ(within.ageCounter, 2048);
    EXPECT_EQ(EntryOf(within, "a")->stamp, 2048);
}

TEST_F(ListFileTest, MatchingLinesMergeAndTheLargestStampWins) {
    // 100 and 101 are close enough to count as the same article, so the second line joins the
    // first one's entry. The entry and the counter then part ways: the entry takes 5 from the
    // later line, while the counter keeps 30, the largest stamp seen.
    TDupeStringManager& list = Load("30 Jo ## same ## 100\n5 Jo ## same ## 101\n9 other\n");
    EXPECT_EQ(Entries(list), 2);
    DupeEntry* e = EntryOf(list, "same", "Jo");
    EXPECT_EQ(e->refCount, 2);
    EXPECT_EQ(e->stamp, 5) << "the line read last gives the stamp";
    EXPECT_EQ(list.ageCounter, 30);
}

TEST_F(ListFileTest, ShortFormKeyWithSeparatorSplits) {
    // One separator is enough to make the text before it a poster. A key such as "a ## b" without
    // a poster therefore cannot be saved in the plain short form and still come back whole.
    TDupeStringManager& list = Load("4 left ## right\n");
    EXPECT_NE(EntryOf(list, "right", "left"), nullptr);
}

TEST_F(ListFileTest, BadBytesNeverCrashOrCorrupt) {
    std::string bytes = "1 first\n";
    // The length is given because a plain literal would end at the zero byte: six characters, the
    // zero, five more and the line feed make 13.
    bytes += std::string("2 zero\0after\n", 13);      // a zero byte ends the text
    bytes += "3 " + std::string(100000, 'x') + "\n";  // far longer than a line may be
    bytes += std::string("\xff\xfe\x01\x02\n", 5);    // binary garbage, no stamp
    bytes += "4 lf only\n5 crlf\r\n\r\n\n";
    bytes += "6 no final line end";
    TDupeStringManager& list = Load(bytes);
    // One for each of the stamps 1 to 6. The garbage and the blank lines add none, and neither
    // does the cut-off rest of the overlong line.
    EXPECT_EQ(Entries(list), 6);
    EXPECT_NE(EntryOf(list, "zero"), nullptr);
    EXPECT_NE(EntryOf(list, "crlf"), nullptr);
    EXPECT_NE(EntryOf(list, "no final line end"), nullptr);
    DupeEntry* longest = nullptr;
    for (DupeEntry* e = list.FirstEntry(); e; e = TDupeStringManager::NextEntry(e)) {
        if (e->stamp == 3) {
            longest = e;
        }
    }
    ASSERT_NE(longest, nullptr);
    EXPECT_EQ(std::string(longest->text), std::string(255, 'x')) << "keys are cut at 255";
    EXPECT_EQ(list.ageCounter, 6);
}

TEST_F(ListFileTest, LoadingMoreThanTheSizeKeepsAllUntilTheNextOperation) {
    std::string bytes;
    for (int i = 1; i <= 3000; ++i) {
        bytes += std::to_string(i) + " subject " + std::to_string(i) + "\r\n";
    }
    TDupeStringManager& list = Load(bytes);
    EXPECT_EQ(Entries(list), 3000);
    list.Add(I("new"), NaString, -1);
    // The load does not purge, but the next Add does: of 3001 entries 1208 go.
    EXPECT_EQ(Entries(list), 1793);
}

TEST_F(ListFileTest, MissingFileLeavesTheListButResetsTheCounter) {
    TDupeStringManager& list = *SubjectList;
    list.Add(I("kept"), NaString, -1);
    // The Add had moved the counter to 1; a load that finds no file sets it back to 0 without
    // touching the entries.
    LoadList(list, dir / "absent.lst");
    EXPECT_EQ(list.ageCounter, 0);
    EXPECT_NE(EntryOf(list, "kept"), nullptr);
}

TEST_F(ListFileTest, FailedSaveKeepsTheOldFileLeavesNoTemporaryAndSaysWhy) {
    WriteFile("1 old contents\r\n");
    SubjectList->Add(I("new"), NaString, -1);

    fs::create_directory(path + ".tmp");  // the temporary file cannot be created
    std::optional<FileError> failed = SaveList(*SubjectList, path);
    ASSERT_NE(failed, std::nullopt);
    EXPECT_EQ(failed->path, path) << "the list file, not its temporary";
    EXPECT_NE(failed->code, 0u);
    EXPECT_EQ(failed->reason, SystemErrorText(failed->code));
    EXPECT_EQ(ReadFile(), "1 old contents\r\n");
    // Cleared away so that the failures below have causes of their own.
    fs::remove(path + ".tmp");

    const std::string dirTarget = dir / "is_a_directory";
    // A folder with something in it cannot be replaced by a file. This time the temporary file
    // does get written, so the failed save has to remove it.
    fs::create_directories(fs::path(dirTarget) / "inside");  // the move cannot replace it
    failed = SaveList(*SubjectList, dirTarget);
    ASSERT_NE(failed, std::nullopt);
    EXPECT_EQ(failed->path, dirTarget);
    EXPECT_NE(failed->code, 0u);
    EXPECT_FALSE(fs::exists(dirTarget + ".tmp"));
    EXPECT_TRUE(fs::is_directory(dirTarget));

    // The folders on the way do not exist, and SaveList does not make them.
    const std::string nowhere = (fs::path(dir.Path()) / "no" / "such" / "dir.lst").string();
    failed = SaveList(*SubjectList, nowhere);
    ASSERT_NE(failed, std::nullopt);
    EXPECT_EQ(Describe(*failed), nowhere + ": " + failed->reason);
    // Three failed saves have left the list as it was, and the next good one replaces the old
    // contents.
    EXPECT_EQ(SaveList(*SubjectList, path), std::nullopt);
    EXPECT_EQ(ReadFile(), "1 new\r\n");
}

// A snapshot is copied in memory order and put in the file's order by the entries' serials:
// its file must be the one SaveList writes, through doubling of the buckets, nodes reused
// after removals and purges, and keys that share a bucket (one key, several posters).
TEST_F(ListFileTest, AnImageWritesTheFileThatSaveListWrites) {
    TDupeStringManager& list = *SubjectList;
    list.SetSize(3000);
    for (int i = 0; i < 5000; ++i) {
        // Keys repeat after 2600 steps with another poster: subject 5 is added with poster 5 and
        // again at step 2605 with poster 9. Every twelfth step has neither a poster nor a line
        // count and so gives the short form.
        const std::string key = "subject " + std::to_string(i % 2600);
        list.Add(I(key), i % 3 == 0 ? NaString : I("poster " + std::to_string(i % 11)),
                 i % 4 == 0 ? -1 : 100 + i % 50);
        // Removals along the way free nodes for later Adds, so that memory order drifts away from
        // the order of adding. The key may already be gone, hence the null check.
        if (i % 7 == 0) {
            if (DupeEntry* e = EntryOf(list, "subject " + std::to_string(i % 2000))) {
                list.RemoveEntry(e);
            }
        }
        // Also compared midway, once before the keys start to repeat and once after.
        if (i == 1500 || i == 4000) {
            ASSERT_EQ(SaveList(list, path), std::nullopt);
            EXPECT_TRUE(ListImageText(TListImage(list)) == ReadFile()) << "after " << i;
        }
    }
    EXPECT_GT(list.Bits(), 10) << "the buckets doubled";
    ASSERT_EQ(SaveList(list, path), std::nullopt);
    const TListImage image(list);
    EXPECT_EQ(image.EntryCount(), list.NodeCount());
    EXPECT_TRUE(ListImageText(image) == ReadFile());
}

// A list large enough to be copied on several threads: each part's entries and the
// nodes free between them.
TEST_F(ListFileTest, AnImageCopiedInPartsWritesTheFileThatSaveListWrites) {
    TDupeStringManager& list = *SubjectList;
    const int entries = static_cast<int>(TListImage::ParallelFromBlocks * 33);
    // Twice the number of entries, so that no purge shrinks the list below the size needed for
    // copying in parts.
    list.SetSize(entries * 2);
    for (int i = 0; i < entries; ++i) {
        list.Add(I("subject " + std::to_string(i)), i % 2 == 0 ? NaString : I("poster"), i % 90);
    }
    for (int i = 0; i < entries; i += 5) {
        // FindExact needs the same poster and line count as the Add, so both are worked out from i
        // again. Taking every fifth entry spreads the free nodes over the whole list.
        list.RemoveEntry(list.FindExact(I("subject " + std::to_string(i)),
                                        i % 2 == 0 ? NaString : I("poster"), i % 90));
    }
    // Without this many blocks the copy would not be split, and the test would pass without trying
    // what it is for.
    ASSERT_GE(list.BlockCount(), TListImage::ParallelFromBlocks);
    ASSERT_EQ(SaveList(list, path), std::nullopt);
    const TListImage image(list);
    EXPECT_EQ(image.EntryCount(), list.NodeCount());
    EXPECT_TRUE(ListImageText(image) == ReadFile());
}

}  // namespace
