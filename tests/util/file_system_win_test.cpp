// Existence tests, folder chains, drives, copying and moving, on real files under Wine.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "util/file_system_win.h"
#include "util/win32.h"

// Existence is asked of the file system by name or pattern, so a folder answers like a file, and a
// wildcard succeeds as soon as one entry matches. Letter case is ignored: "?.TXT" finds a.txt.
TEST(FileExists, FilesFoldersAndWildcards) {
    TempDir dir;
    dir.Write("a.txt", "x");
    CreateDirectoryA((dir / "sub").c_str(), nullptr);
    EXPECT_TRUE(FileExists(dir / "a.txt"));
    EXPECT_TRUE(FileExists(dir / "sub"));  // folders count
    EXPECT_TRUE(FileExists(dir / "*.txt"));
    EXPECT_TRUE(FileExists(dir / "?.TXT"));
    EXPECT_FALSE(FileExists(dir / "b.txt"));
    EXPECT_FALSE(FileExists(dir / "*.doc"));

    EXPECT_TRUE(FileExistsIn(dir.Path(), "a.txt"));
    EXPECT_FALSE(FileExistsIn(dir.Path(), "b.txt"));
    EXPECT_TRUE(FileExistsIn(dir.Path(), "sub"));
}

TEST(DirectoryExists, OnlyForFolders) {
    TempDir dir;
    dir.Write("a.txt", "x");
    CreateDirectoryA((dir / "sub").c_str(), nullptr);
    EXPECT_TRUE(DirectoryExists(dir.Path()));
    EXPECT_TRUE(DirectoryExists(dir / "sub"));
    EXPECT_FALSE(DirectoryExists(dir / "a.txt"));
    EXPECT_FALSE(DirectoryExists(dir / "none"));
}

TEST(Drives, ExistenceAndTypeNames) {
    // Drives are passed as an index counted from A, so C is 2 and Q is 16.
    EXPECT_TRUE(DriveExists('C' - 'A'));
    // Wine maps no drive to Q: in a fresh prefix.
    EXPECT_FALSE(DriveExists('Q' - 'A'));
    EXPECT_STREQ(DriveTypeName("C:\\"), "Fixed Disk");
    EXPECT_STREQ(DriveTypeName("Q:\\"), "Unknown Disk");
}

TEST(MakeDirectories, CreatesEveryFolderBeforeTheLastBackslash) {
    TempDir dir;
    // The path cannot be const, because MakeDirectories takes it by reference and works on the
    // text itself. What follows the last backslash is taken as a file name: one, two and three are
    // made, file.txt is not.
    std::string path = dir / "one\\two\\three\\file.txt";
    EXPECT_TRUE(MakeDirectories(path));
    EXPECT_TRUE(DirectoryExists(dir / "one\\two\\three"));
    EXPECT_FALSE(FileExists(dir / "one\\two\\three\\file.txt"));
    EXPECT_EQ(path, dir / "one\\two\\three\\file.txt");  // put back whole

    EXPECT_TRUE(MakeDirectories(path));  // all there already

    std::string relative = ".\\x";  // a part ending in a point is skipped
    EXPECT_TRUE(MakeDirectories(relative));
}

TEST(MakeDirectories, StopsAtAFolderItCannotCreate) {
    TempDir dir;
    dir.Write("file", "x");
    // A plain file already holds the name "file", so no folder can be made there. On failure the
    // path stays cut at the folder that could not be made, which tells the caller where it
    // stopped.
    std::string path = dir / "file\\below\\name";
    EXPECT_FALSE(MakeDirectories(path));
    EXPECT_EQ(path, dir / "file");
    EXPECT_FALSE(DirectoryExists(dir / "file\\below"));
}

TEST(CopyFileData, CopiesEveryByte) {
    TempDir dir;
    std::string contents;
    // 12305 bytes: three blocks of 4096 and a rest of 17. Running through all 256 byte values
    // would expose a text-mode copy, which changes line ends.
    for (int i = 0; i < 3 * 4096 + 17; ++i) {
        contents.push_back(static_cast<char>(i % 256));  // line ends and zero bytes too
    }
    dir.Write("src", contents);
    EXPECT_TRUE(CopyFileData(dir / "dst", dir / "src"));
    EXPECT_EQ(dir.Read("dst"), contents);

    dir.Write("exact", std::string(4096, '\n'));  // a read of exactly one block, then none
    EXPECT_TRUE(CopyFileData(dir / "exact.copy", dir / "exact"));
    EXPECT_EQ(dir.Read("exact.copy"), std::string(4096, '\n'));

    // An empty source gives no data to write, yet the destination must still come into being.
    dir.Write("empty", "");
    EXPECT_TRUE(CopyFileData(dir / "empty.copy", dir / "empty"));
    EXPECT_TRUE(FileExists(dir / "empty.copy"));
}

TEST(CopyFileData, FailsWhenEitherFileCannotBeOpened) {
    TempDir dir;
    EXPECT_FALSE(CopyFileData(dir / "dst", dir / "missing"));
    // A missing source must not leave an empty destination behind, so it has to be found out
    // before the destination is created.
    EXPECT_FALSE(FileExists(dir / "dst"));
    dir.Write("src", "data");
    EXPECT_FALSE(CopyFileData(dir / "no\\such\\dst", dir / "src"));
}

TEST(MoveOrCopyFile, RenamesOrCopies) {
    TempDir dir;
    dir.Write("src", "data");
    EXPECT_TRUE(MoveOrCopyFile(dir / "moved", dir / "src"));
    EXPECT_FALSE(FileExists(dir / "src"));
    EXPECT_EQ(dir.Read("moved"), "data");

    // A destination that exists makes the rename fail: the copy replaces it.
    dir.Write("other", "old");
    EXPECT_TRUE(MoveOrCopyFile(dir / "other", dir / "moved"));
    EXPECT_EQ(dir.Read("other"), "data");
    // The copy has to end as a rename would, with the source gone.
    EXPECT_FALSE(FileExists(dir / "moved"));

    EXPECT_FALSE(MoveOrCopyFile(dir / "x", dir / "missing"));
}
