// The start-up search for the help file, on real folders.
#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "util/file_system_win.h"
#include "util/help_file.h"
#include "util/home_dir.h"
#include "util/win32.h"

namespace {

class FindHelpFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CreateDirectoryA((dir / "help").c_str(), nullptr);
        // FindHelpFile takes no argument and starts from the global HomeDir, so this must be set
        // before each search.
        HomeDir = dir.Path();
    }
    // HomeDir outlives the fixture, and without this later tests would see a folder that has been
    // removed.
    void TearDown() override { HomeDir.clear(); }
    TempDir dir;
};

}  // namespace

TEST_F(FindHelpFileTest, HomeFolderFirstThenHelpSubfolder) {
    dir.Write("newshelp.hlp", "home");
    dir.Write("help\\newshelp.hlp", "sub");
    FindHelpFile();
    EXPECT_EQ(HelpFilePath, dir / "newshelp.hlp");

    // Taking the files away one at a time shows the order of the search. It also shows that each
    // call sets HelpFilePath afresh, down to nullopt when nothing is left.
    DeleteFileA((dir / "newshelp.hlp").c_str());
    FindHelpFile();
    EXPECT_EQ(HelpFilePath, dir / "help\\newshelp.hlp");

    DeleteFileA((dir / "help\\newshelp.hlp").c_str());
    FindHelpFile();
    EXPECT_EQ(HelpFilePath, std::nullopt);
}

TEST_F(FindHelpFileTest, AFolderNamedLikeTheFileCountsAsFound) {
    // The existence test is the platform's: anything of that name will do.
    CreateDirectoryA((dir / "newshelp.hlp").c_str(), nullptr);
    FindHelpFile();
    EXPECT_EQ(HelpFilePath, dir / "newshelp.hlp");
    RemoveDirectoryA((dir / "newshelp.hlp").c_str());
}

TEST(FindHelpFileAtRoot, NoDoubledBackslash) {
    const std::string path = "C:\\newshelp.hlp";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    // This folder already ends in a backslash, so adding another would give "C:\\\\newshelp.hlp"
    // in source form and fail the comparison.
    HomeDir = "C:\\";
    FindHelpFile();
    EXPECT_EQ(HelpFilePath, path);
    // The file lies outside any TempDir and this test has no fixture, so both are undone by hand.
    DeleteFileA(path.c_str());
    HomeDir.clear();
}
