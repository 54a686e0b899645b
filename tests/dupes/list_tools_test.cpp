// The viewer's list tools: a list exported and imported again, imports refused whole, and
// a clear that the list's journal hears of entry by entry.
#include "dupes/list_tools.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "dupes/list_file.h"
#include "tests/dupes/dupe_list_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

// Turns a list into sorted text lines so that two lists can be compared by content. The stamp is
// left out, so entries that differ only in it compare as equal.
class ListToolsTest : public DupeListFixture {
  protected:
    std::vector<std::string> Entries(TDupeStringManager& list) {
        std::vector<std::string> out;
        for (DupeEntry* e = list.FirstEntry(); e != nullptr; e = TDupeStringManager::NextEntry(e)) {
            out.push_back(std::string(e->text) + "|" + e->from + "|" + std::to_string(e->lines));
        }
        // Chain order depends on the buckets and on the order of adding, so an imported list may
        // chain the same entries differently; sorting removes that difference.
        std::sort(out.begin(), out.end());
        return out;
    }
    TempDir dir;
};

// Counts what a list tells its observer. A Stamped call counts only when added is true, so a new
// stamp on an entry already held leaves the total alone.
struct Removals final : TDupeListObserver {
    void Stamped(const DupeEntry&, bool added, int32_t) override { stamped += added ? 1 : 0; }
    void Removed(const DupeEntry&) override { ++removed; }
    void Purged(int32_t, int32_t) override {}
    int stamped = 0;
    int removed = 0;
};

TEST_F(ListToolsTest, AnExportedListImportsAsAddsAndCountsWhatWasThere) {
    SubjectList->flags = ConsiderFrom | ConsiderLines;
    SubjectList->AddText("plain", "n/a", -1);
    SubjectList->AddText("Jo ## two", " padded ", 120);  // the escaped form
    // The key holds a byte above 127 and a line break, while the file is read line by line; it
    // must still come back as one entry with the same key.
    SubjectList->AddText("caf\xe9\r\nline", "Ann <ann@example.org>", 300);
    const std::string path = dir / "export.lst";
    ASSERT_FALSE(SaveList(*SubjectList, path));
    const std::vector<std::string> exported = Entries(*SubjectList);

    FileList->flags = ConsiderFrom | ConsiderLines;
    // Equal to the first exported entry in key, poster and line count, so of the three imported
    // entries one is already there and two are added.
    FileList->AddText("plain", "n/a", -1);
    Removals observer;
    FileList->SetObserver(&observer);
    const ListImport import = ReadImportFile(path);
    ASSERT_FALSE(import.Refused()) << ImportRefusal(import);
    std::vector<std::string> told;
    const ImportCounts counts =
        ImportEntries(*FileList, import.entries, [&](const char* key, const char* from, int lines) {
            told.push_back(std::string(key) + "|" + from + "|" + std::to_string(lines));
        });
    // The observer is a local that ends before the fixture's lists do, so the list must let go of
    // it first.
    FileList->SetObserver(nullptr);
    EXPECT_EQ(counts.added, 2u);
    EXPECT_EQ(counts.alreadyThere, 1u);
    EXPECT_EQ(observer.stamped, 2) << "the journal hears of each new entry";
    EXPECT_EQ(Entries(*FileList), exported);
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, exported) << "every entry goes where Adds go, the held one too";
}

TEST_F(ListToolsTest, AFileThatIsNotAListFileIsRefusedWholeAtItsFirstWrongLine) {
    // Blank lines are skipped but still counted: in the second case the good lines are 1 and 4, so
    // the wrong one is 5. The binary case gives its length of 16, since the string would otherwise
    // end at the first zero byte.
    const struct {
        const char* name;
        std::string contents;
        std::size_t badLine;
        std::string badText;
    } cases[] = {
        {"prose", "Dear all,\r\nhere are my subjects\r\n", 1, "Dear all,"},
        {"a wrong line after good ones and blanks", "17 one\r\n\r\n   \r\n18 two\r\nthree\r\n", 5,
         "three"},
        {"stamp zero", "0 zero\n", 1, "0 zero"},
        {"negative stamp", "5 ok\n-5 negative\n", 2, "-5 negative"},
        {"a stamp without text", "12\n", 1, "12"},
        {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), 1, "\x89PNG"},
        {"a long line", "1 ok\n" + std::string(200, 'x') + "\n", 2,
         std::string(BadTextChars, 'x') + "..."},
    };
    for (const auto& c : cases) {
        const ListImport import = ReadImportFile(dir.Write("bad.lst", c.contents));
        EXPECT_TRUE(import.Refused()) << c.name;
        EXPECT_EQ(import.badLine, c.badLine) << c.name;
        EXPECT_EQ(import.badText, c.badText) << c.name;
        // Good lines before the wrong one are dropped too: "17 one" and "18 two" leave no entry
        // behind.
        EXPECT_TRUE(import.entries.empty()) << c.name << ": nothing is added";
        EXPECT_NE(ImportRefusal(import).find("line " + std::to_string(c.badLine)),
                  std::string::npos)
            << ImportRefusal(import);
    }
    // A missing file has no wrong line to report, so the refusal names its path instead.
    const ListImport missing = ReadImportFile(dir / "none.lst");
    ASSERT_TRUE(missing.unreadable);
    EXPECT_NE(ImportRefusal(missing).find(dir / "none.lst"), std::string::npos);

    // A file with nothing but a blank line is a valid list without entries, not a refusal.
    const ListImport empty = ReadImportFile(dir.Write("empty.lst", "\r\n"));
    EXPECT_FALSE(empty.Refused());
    EXPECT_TRUE(empty.entries.empty());
}

TEST_F(ListToolsTest, AClearRemovesEveryEntryAndTheJournalHearsOfEach) {
    for (int i = 0; i < 300; ++i) {
        SubjectList->AddText(("entry " + std::to_string(i)).c_str(), "n/a", i);
    }
    FileList->AddText("kept", "n/a", -1);
    Removals observer;
    SubjectList->SetObserver(&observer);
    EXPECT_EQ(ClearList(*SubjectList), 300u);
    SubjectList->SetObserver(nullptr);
    EXPECT_EQ(observer.removed, 300);
    EXPECT_TRUE(Entries(*SubjectList).empty());
    EXPECT_EQ(Entries(*FileList).size(), 1u) << "the other list is not touched";
    EXPECT_EQ(ClearList(*SubjectList), 0u);
}

}  // namespace
