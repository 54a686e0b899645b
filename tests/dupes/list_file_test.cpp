#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "dupe_list_fixture.h"
#include "dupes/list_file.h"
#include "util/home_dir.h"

namespace {

namespace fs = std::filesystem;

class ListFileTest : public DupeListFixture {
  protected:
    void SetUp() override {
        DupeListFixture::SetUp();
        dir = fs::temp_directory_path() /
              ("harvex_list_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
               "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = (dir / "dupesubj.lst").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    void WriteFile(const std::string& bytes) {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    std::string ReadFile() {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Loads the bytes into the subject list.
    TDupeStringManager& Load(const std::string& bytes) {
        WriteFile(bytes);
        LoadList(*SubjectList, path);
        return *SubjectList;
    }
    int32_t Entries(TDupeStringManager& list) {
        list.BuildChain();
        return list.EntryCount();
    }

    fs::path dir;
    std::string path;
};

TEST(ListPathTest, JoinsHomeDirWithABackslash) {
    const std::string saved = HomeDir;
    HomeDir = "C:\\work";
    EXPECT_EQ(ListPath(SubjectListFileName), "C:\\work\\dupesubj.lst");
    HomeDir = "C:\\";
    EXPECT_EQ(ListPath(FileListFileName), "C:\\\\dupefile.lst") << "always a backslash";
    HomeDir = saved;
}

TEST_F(ListFileTest, WritesShortAndLongFormsWithCrLf) {
    TDupeStringManager& list = *SubjectList;
    list.Add(I("Some subject"), NaString, -1)->stamp = 17;
    EXPECT_TRUE(SaveList(list, path));
    EXPECT_EQ(ReadFile(), "17 Some subject\r\n");
    list.RemoveEntry(EntryOf(list, "Some subject"));
    list.Add(I("Other subject"), NaString, 120)->stamp = 18;
    EXPECT_TRUE(SaveList(list, path));
    EXPECT_EQ(ReadFile(), "18 n/a ## Other subject ## 120\r\n");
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
            EXPECT_EQ(list.ageCounter, 0) << c.line;
            continue;
        }
        ASSERT_EQ(Entries(list), 1) << c.line;
        DupeEntry* e = list.FirstEntry();
        EXPECT_EQ(e->stamp, c.stamp) << c.line;
        EXPECT_STREQ(e->from, c.poster) << c.line;
        EXPECT_STREQ(e->text, c.key) << c.line;
        EXPECT_EQ(e->lines, c.lines) << c.line;
        EXPECT_EQ(list.ageCounter, c.stamp) << c.line;
        if (std::string(c.poster) == "n/a") {
            EXPECT_EQ(e->from, NaString) << c.line;
        }
    }
}

TEST_F(ListFileTest, SavedListsReadBackUnchangedEvenWithLongestTexts) {
    TDupeStringManager& list = *SubjectList;
    list.flags = ConsiderFrom | ConsiderLines;
    const std::string longPoster(255, 'p');
    const std::string longKey = std::string(254, 'k') + "!";
    list.Add(I("short form"), NaString, -1)->stamp = 3;
    list.Add(I("with count"), NaString, 50)->stamp = 2000000000;
    list.Add(I(longKey), I(longPoster), -123456789)->stamp = 7;
    list.Add(I("bytes \x01\x7f\xe9\xff"), I("Jo"), 1)->stamp = 8;
    ASSERT_TRUE(SaveList(list, path));
    const std::string written = ReadFile();
    EXPECT_GT(written.size(), 527u + 20u) << "one line is longer than the old reader's window";

    TStringManager otherStrings(sizeof(StringNode), 10);
    CreateDupeLists(otherStrings);
    LoadList(*SubjectList, path);
    EXPECT_EQ(Entries(*SubjectList), 4);
    EXPECT_EQ(SubjectList->ageCounter, 2000000000);
    ASSERT_TRUE(SaveList(*SubjectList, path));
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
    CreateDupeLists(strings);
}

TEST_F(ListFileTest, MatchingLinesMergeAndTheLargestStampWins) {
    TDupeStringManager& list = Load("30 Jo ## same ## 100\n5 Jo ## same ## 101\n9 other\n");
    EXPECT_EQ(Entries(list), 2);
    DupeEntry* e = EntryOf(list, "same", "Jo");
    EXPECT_EQ(e->refCount, 2);
    EXPECT_EQ(e->stamp, 5) << "the line read last gives the stamp";
    EXPECT_EQ(list.ageCounter, 30);
}

TEST_F(ListFileTest, ShortFormKeyWithSeparatorSplits) {
    TDupeStringManager& list = Load("4 left ## right\n");
    EXPECT_NE(EntryOf(list, "right", "left"), nullptr);
}

TEST_F(ListFileTest, BadBytesNeverCrashOrCorrupt) {
    std::string bytes = "1 first\n";
    bytes += std::string("2 zero\0after\n", 13);      // a zero byte ends the text
    bytes += "3 " + std::string(100000, 'x') + "\n";  // far longer than a line may be
    bytes += std::string("\xff\xfe\x01\x02\n", 5);    // binary garbage, no stamp
    bytes += "4 lf only\n5 crlf\r\n\r\n\n";
    bytes += "6 no final line end";
    TDupeStringManager& list = Load(bytes);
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
    EXPECT_EQ(Entries(list), 1793);
}

TEST_F(ListFileTest, MissingFileLeavesTheListButResetsTheCounter) {
    TDupeStringManager& list = *SubjectList;
    list.Add(I("kept"), NaString, -1);
    LoadList(list, (dir / "absent.lst").string());
    EXPECT_EQ(list.ageCounter, 0);
    EXPECT_NE(EntryOf(list, "kept"), nullptr);
}

TEST_F(ListFileTest, FailedSaveKeepsTheOldFileAndLeavesNoTemporary) {
    WriteFile("1 old contents\r\n");
    SubjectList->Add(I("new"), NaString, -1);

    fs::create_directory(path + ".tmp");  // the temporary file cannot be created
    EXPECT_FALSE(SaveList(*SubjectList, path));
    EXPECT_EQ(ReadFile(), "1 old contents\r\n");
    fs::remove(path + ".tmp");

    const std::string dirTarget = (dir / "is_a_directory").string();
    fs::create_directories(fs::path(dirTarget) / "inside");  // the move cannot replace it
    EXPECT_FALSE(SaveList(*SubjectList, dirTarget));
    EXPECT_FALSE(fs::exists(dirTarget + ".tmp"));
    EXPECT_TRUE(fs::is_directory(dirTarget));

    EXPECT_FALSE(SaveList(*SubjectList, (dir / "no" / "such" / "dir.lst").string()));
    EXPECT_TRUE(SaveList(*SubjectList, path));
    EXPECT_EQ(ReadFile(), "1 new\r\n");
}

}  // namespace
