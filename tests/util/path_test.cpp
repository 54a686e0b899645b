// Path texts and the short-name wildcard match.
#include <gtest/gtest.h>

#include <string>

#include "util/path_text.h"
#include "util/wildcard.h"

TEST(JoinPath, OneSeparatorBetweenTheParts) {
    EXPECT_EQ(JoinPath("C:\\", "a.hlp"), "C:\\a.hlp");
    // No backslash after a bare drive: "C:a.hlp" means the current folder of that drive, while
    // "C:\\a.hlp" would mean its root.
    EXPECT_EQ(JoinPath("C:", "a.hlp"), "C:a.hlp");
    EXPECT_EQ(JoinPath("C:\\dir", "a.hlp"), "C:\\dir\\a.hlp");
    EXPECT_EQ(JoinPath("", "a.hlp"), "\\a.hlp");
    EXPECT_EQ(JoinPath("C:\\dir", "help\\a.hlp"), "C:\\dir\\help\\a.hlp");
}

TEST(AppendBackslash, EndsEveryFolderWithOneSeparator) {
    struct Case {
        const char* in;
        const char* out;
    };
    // An empty folder and a bare drive both mean a current folder. The point keeps that meaning,
    // where a backslash alone would turn them into a root.
    const Case cases[] = {{"", ".\\"}, {"C:", "C:.\\"}, {"C:\\dir", "C:\\dir\\"}, {"C:\\", "C:\\"}};
    for (const Case& c : cases) {
        std::string text = c.in;
        EXPECT_EQ(AppendBackslash(text), c.out) << c.in;
    }
}

TEST(MergePathName, FolderOfTheFirstNameOfTheSecond) {
    // A backslash, a slash or a colon ends the folder part. It is kept from the first name and
    // dropped from the second.
    EXPECT_EQ(MergePathName("C:\\dir\\old.txt", "D:\\other\\new.log"), "C:\\dir\\new.log");
    EXPECT_EQ(MergePathName("C:old.txt", "new.log"), "C:new.log");
    EXPECT_EQ(MergePathName("old.txt", "x/y/new"), "new");
    EXPECT_EQ(MergePathName("a/b/", "c.d"), "a/b/c.d");
}

TEST(HasExtension, ComparesTheLastExtensionIgnoringCase) {
    EXPECT_TRUE(HasExtension("README.TXT", ".txt"));
    EXPECT_TRUE(HasExtension("a.tar.gz", ".GZ"));
    EXPECT_FALSE(HasExtension("a.tar.gz", ".tar"));
    // A name without a point has no extension, and does not match even an empty one.
    EXPECT_FALSE(HasExtension("readme", ""));
    EXPECT_FALSE(HasExtension("readme", ".txt"));
    EXPECT_TRUE(HasExtension("dot.", "."));
}

// The folder part keeps its backslash, so the two parts put together give the path back.
TEST(PathParts, NameAndFolderSplitAtTheLastBackslash) {
    EXPECT_EQ(FileNamePart("C:\\dir\\name.txt"), "name.txt");
    EXPECT_EQ(FileNamePart("name.txt"), "name.txt");
    EXPECT_EQ(FileNamePart("C:\\dir\\"), "");
    EXPECT_EQ(DirectoryPart("C:\\dir\\name.txt"), "C:\\dir\\");
    EXPECT_EQ(DirectoryPart("name.txt"), "");
}

TEST(MatchWildcard, ShortNamePatterns) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    // A star runs up to the next point or the end and never gives back what it took. For "a.b.c"
    // with "*.c" it takes "a", the points agree, and then "c" meets "b". The pattern "*.*" also
    // fits a name without a point, but "name.*" does not.
    const Case cases[] = {
        {"README.TXT", "*.txt", true},
        {"readme", "*.*", true},
        {"abc", "a?c", true},
        {"readme.txt", "*.txt", true},
        {"a.b.c", "*.c", false},
        {"abc", "a*c", false},  // a star gives nothing back
        {"abc", "a*", true},
        {"a.txt", "a?txt", false},  // "?" never takes a point
        {"abc", "abcd", false},
        {"abcd", "abc", false},
        {"", "", true},
        {"", "*", true},
        {"name.c", "name.*", true},
        {"name.c", "*.?", true},
        {"name", "name.*", false},
        {"x.y", "*y", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchWildcard(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
    }
}
