// One list's file over a run: a file larger than its list (the message and the backup
// before the first write that leaves entries out) and a read-only file (left as it is,
// told once).
#include "coord/list_file_session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dupes/list_file.h"
#include "tests/coord/coord_stand_ins.h"
#include "tests/support/file_bytes.h"
#include "tests/support/file_error_print.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The place of the subject list file's notice in the host's array; the journal's notice has
// another.
constexpr std::size_t SubjectLine = static_cast<std::size_t>(NoticeKind::SubjectListFile);

// Lines "1 subject 1" to "N subject N".
std::string Numbered(int n) {
    std::string bytes;
    for (int i = 1; i <= n; ++i) {
        bytes += std::to_string(i) + " subject " + std::to_string(i) + "\r\n";
    }
    return bytes;
}

// Counts line ends, so a CRLF pair is one line and a last line without an end would not count.
int LinesOf(const std::string& bytes) {
    int lines = 0;
    for (char c : bytes) {
        lines += c == '\n' ? 1 : 0;
    }
    return lines;
}

// Compares whole lines, so a message with anything added or missing is not found.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class ListFileSessionTest : public ::testing::Test {
  protected:
    // Creates the lists anew before each test; the tests hand the global SubjectList to the keeper
    // at each call.
    void SetUp() override { CreateDupeLists(strings); }

    // The list takes interned text, so a test's string goes through the same string table the
    // lists were created with.
    InternedStr I(const std::string& text) { return strings.Intern(text.c_str())->text; }

    TempDir temp;
    const std::string path = temp / "dupesubj.lst";
    const std::string backup = path + ".bak";
    TStringManager strings{sizeof(StringNode), 10};
    StandInHost host;
    ListFileSession keeper{host, path, NoticeKind::SubjectListFile, NoticeKind::SubjectJournal,
                           ListNames{"Subject", "subject", "dupe"}};
};

TEST_F(ListFileSessionTest, AFileLargerThanTheListIsToldAndKeptAsItWasBeforeItsFirstWrite) {
    const std::string original = Numbered(3000);
    ASSERT_TRUE(WriteFileBytes(path, original));
    // The message comes with the load, before anything is written, while the user can still raise
    // the size.
    keeper.LoadOnce(*SubjectList);
    const std::string told =
        " holds 3000 entries; the subject list keeps 2048: the oldest will "
        "go, and the file is kept as dupesubj.lst.bak. To keep more: Dupe "
        "Checker > Preferences, Items to keep (or count= in [dupe] of "
        "kvncoord.ini).";
    EXPECT_EQ(host.lines, (std::vector<std::string>{path + told}));
    // The notice begins with the bare file name, the trace line with the full path; the rest is
    // the same text.
    EXPECT_EQ(host.notices[SubjectLine], "dupesubj.lst" + told);

    // The first write keeps the file as it was (the next request leaves out the oldest).
    SubjectList->Add(I("new"), NaString, -1);
    // Clears the load's message, so that the next comparison sees the save's lines alone.
    host.lines.clear();
    EXPECT_EQ(keeper.Save(*SubjectList), std::nullopt);
    EXPECT_EQ(host.lines, (std::vector<std::string>{"Saving Dupe Subject List",
                                                    "Kept " + path + " as it was in " + backup}));
    EXPECT_TRUE(ReadFileBytes(backup) == original);
    // 1792 older entries and the new one. 1792 is 2048 less an eighth (256): a full list lets go
    // of a block of its oldest entries, not just one.
    EXPECT_EQ(LinesOf(ReadFileBytes(path)), 1793);

    // Once: a later write keeps the first backup.
    for (int i = 0; i < 300; ++i) {
        // 1793 and 300 make 2093, more than 2048, so entries are left out again before the second
        // save. A backup made anew at that point would lose the original's 3000 lines.
        SubjectList->Add(I("more " + std::to_string(i)), NaString, -1);
    }
    EXPECT_EQ(keeper.Save(*SubjectList), std::nullopt);
    EXPECT_TRUE(ReadFileBytes(backup) == original);
    keeper.LoadOnce(*SubjectList);  // loaded once a run
    EXPECT_NE(ReadFileBytes(path).find("more 299"), std::string::npos);
}

TEST_F(ListFileSessionTest, AFileWithinTheSizeIsNeitherToldNorKept) {
    // The limit itself: exactly as many entries as the list keeps, so none is lost by loading.
    ASSERT_TRUE(WriteFileBytes(path, Numbered(2048)));
    keeper.LoadOnce(*SubjectList);
    EXPECT_TRUE(host.lines.empty());
    EXPECT_EQ(host.notices[SubjectLine], "");
    SubjectList->Add(I("new"), NaString, -1);
    EXPECT_EQ(keeper.Save(*SubjectList), std::nullopt);
    EXPECT_FALSE(fs::exists(backup));
}

TEST_F(ListFileSessionTest, WhenTheBackupCannotBeWrittenTheListFileIsNotWrittenEither) {
    const std::string original = Numbered(3000);
    ASSERT_TRUE(WriteFileBytes(path, original));
    keeper.LoadOnce(*SubjectList);
    SubjectList->Add(I("new"), NaString, -1);
    // A folder under the backup's temporary name, with something in it so that it cannot simply be
    // replaced or removed as an empty one could.
    fs::create_directories(fs::path(backup + ".tmp") / "in the way");
    std::optional<FileError> failed = keeper.Save(*SubjectList);
    ASSERT_NE(failed, std::nullopt);
    // The error names the backup, not the list file, which was never reached.
    EXPECT_EQ(failed->path, backup);
    // The backup comes before the list's own write, so a failure there leaves the only full copy
    // untouched.
    EXPECT_TRUE(ReadFileBytes(path) == original);
    EXPECT_TRUE(Has(host.lines, "Could not keep " + path + " as it was: " + Describe(*failed) +
                                    "; the file is not written until it is kept"));

    // The same keeper tries again at the next save: the failure neither gave up the backup nor
    // counted it as made.
    fs::remove_all(backup + ".tmp");
    EXPECT_EQ(keeper.Save(*SubjectList), std::nullopt);
    EXPECT_TRUE(ReadFileBytes(backup) == original);
    EXPECT_EQ(LinesOf(ReadFileBytes(path)), 1793);
}

TEST_F(ListFileSessionTest, AReadOnlyFileIsLeftAsItIsAndToldOnceUntilASaveSucceeds) {
    ASSERT_TRUE(WriteFileBytes(path, "1 as the user set it\r\n"));
    // Under Win32 no write permission is the read-only attribute.
    const fs::perms writable =
        fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    // Takes the write permission from owner, group and others alike, so that none of them leaves
    // the file writable.
    fs::permissions(path, writable, fs::perm_options::remove);
    keeper.LoadOnce(*SubjectList);
    const std::string told =
        " is read-only: it is left as it is, and the subject list's "
        "changes are kept only until the coordinator closes.";
    EXPECT_EQ(host.lines, (std::vector<std::string>{path + told})) << "told at the load";
    EXPECT_EQ(host.notices[SubjectLine], "dupesubj.lst" + told);
    SubjectList->Add(I("changed"), NaString, -1);

    host.lines.clear();
    // The save still traces its opening line, then fails with an error of its own; the explanation
    // given at the load is not repeated.
    std::optional<FileError> failed = keeper.Save(*SubjectList);
    ASSERT_NE(failed, std::nullopt);
    EXPECT_EQ(Describe(*failed), path + ": the file is read-only");
    EXPECT_EQ(host.lines, (std::vector<std::string>{"Saving Dupe Subject List"})) << "told once";
    EXPECT_EQ(ReadFileBytes(path), "1 as the user set it\r\n");
    EXPECT_EQ(fs::status(path).permissions() & writable, fs::perms::none) << "still read-only";
    // No temporary file is left beside the read-only file.
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(keeper.Save(*SubjectList), std::nullopt);
    EXPECT_EQ(host.notices[SubjectLine], "") << "cleared by the save that succeeded";
    // The entry added while the file was read-only stayed in memory and goes out with the first
    // save that can write.
    EXPECT_NE(ReadFileBytes(path).find("changed"), std::string::npos);

    // Made read-only while the coordinator runs: told at the next save, once.
    fs::permissions(path, writable, fs::perm_options::remove);
    host.lines.clear();
    // Two failed saves give two opening lines but one explanation. The successful save between had
    // ended the earlier telling, so the new read-only state is told afresh.
    EXPECT_NE(keeper.Save(*SubjectList), std::nullopt);
    EXPECT_NE(keeper.Save(*SubjectList), std::nullopt);
    EXPECT_EQ(host.lines, (std::vector<std::string>{"Saving Dupe Subject List", path + told,
                                                    "Saving Dupe Subject List"}));
    EXPECT_EQ(host.notices[SubjectLine], "dupesubj.lst" + told);
    // Gives the permission back, because Win32 refuses to delete a read-only file and the
    // temporary folder has to go.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
