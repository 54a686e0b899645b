#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "util/crc32.h"
#include "util/journal.h"

namespace {

TEST(Crc32Test, MatchesTheStandardCheckValueInOneGoAndInPieces) {
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(Crc32(""), 0u);
    const std::string text = "The quick brown fox jumps over the lazy dog, twice over.";
    // The cut runs from 0 to the full size, so an empty first piece and an empty last piece are
    // covered too. Crc32Update takes a finished checksum as its start, which lets data be summed
    // in pieces with no closing step.
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        const uint32_t first = Crc32Update(0, text.data(), cut);
        EXPECT_EQ(Crc32Update(first, text.data() + cut, text.size() - cut), Crc32(text)) << cut;
    }
}

// Gives each test its own folder and journal path, with helpers that write a whole journal and
// read it back. Tests that need broken files change the bytes from Written and put them back at
// the same path.
class JournalTest : public ::testing::Test {
  protected:
    // Writes the records as one journal and returns the file's bytes.
    std::string Written(const std::vector<std::string>& records) {
        Journal journal;
        EXPECT_EQ(journal.Create(path), std::nullopt);
        for (const std::string& r : records) {
            journal.Append(r);
        }
        EXPECT_EQ(journal.Flush(), std::nullopt);
        EXPECT_EQ(journal.Close(), std::nullopt);
        return ReadFileBytes(path);
    }
    // A torn or damaged journal is not an error of the call: ReadJournalRecords still returns
    // nullopt, and the state of the file is in the result.
    JournalReadResult Read(std::vector<std::string>& Records) {
        JournalReadResult result;
        EXPECT_EQ(ReadJournalRecords(path, Records, result), std::nullopt);
        return result;
    }

    TempDir dir;
    // Built from dir, so it has to be declared after it: members are initialised in order of
    // declaration.
    std::string path = dir / "test.jnl";
    // Lengths at the edges: an empty record, one with a zero byte inside, which needs its length
    // of 9 given or it would end at "zero", and one too long for a 16-bit length.
    const std::vector<std::string> records = {"first", "", std::string("zero\0byte", 9),
                                              std::string(70000, 'x'), "last one"};
};

TEST_F(JournalTest, ReadsBackWhatWasAppendedAndFlushed) {
    const std::string bytes = Written(records);
    std::size_t payload = 0;
    for (const std::string& r : records) {
        payload += r.size();
    }
    // The file is nothing but framed records, with no header of its own: here 70022 payload bytes
    // and five frames.
    EXPECT_EQ(bytes.size(), payload + records.size() * JournalFrameBytes);

    std::vector<std::string> read;
    const JournalReadResult result = Read(read);
    EXPECT_TRUE(result.found);
    EXPECT_EQ(result.end, JournalEnd::Clean);
    EXPECT_EQ(read, records);
    EXPECT_EQ(result.records, records.size());
    EXPECT_EQ(result.wholeBytes, bytes.size());
    EXPECT_EQ(result.fileBytes, bytes.size());
}

TEST_F(JournalTest, AppendOnlyBuffersAndFlushWritesEverythingAtOnce) {
    Journal journal;
    ASSERT_EQ(journal.Create(path), std::nullopt);
    journal.Append("one");
    journal.Append("two");
    EXPECT_EQ(ReadFileBytes(path).size(), 0u) << "nothing reaches the file before Flush";
    EXPECT_EQ(journal.WaitingRecords(), 2u);
    ASSERT_EQ(journal.Flush(), std::nullopt);
    EXPECT_EQ(journal.WaitingRecords(), 0u);
    EXPECT_EQ(journal.DurableBytes(), ReadFileBytes(path).size());
    // Taken before the second Flush, so a flush that wrote the two records again would show as
    // growth.
    const uint64_t before = journal.DurableBytes();
    EXPECT_EQ(journal.Flush(), std::nullopt);
    EXPECT_EQ(journal.DurableBytes(), before) << "nothing waiting writes nothing";
}

// FlushSoon writes at once (what a killed process leaves is in the file) and flushes on
// the journal's thread; each call writes what was appended since the one before.
TEST_F(JournalTest, FlushSoonWritesAtOnceAndFlushesBesideTheCaller) {
    Journal journal;
    ASSERT_EQ(journal.Create(path), std::nullopt);
    std::vector<std::string> appended;
    // Many short passes make it likely that a new FlushSoon comes while the flush of an earlier
    // one is still running. The file is read straight after each call, without waiting, since the
    // write itself must already be done.
    for (int pass = 0; pass < 50; ++pass) {
        for (int k = 0; k < 3; ++k) {
            appended.push_back("pass " + std::to_string(pass) + " record " + std::to_string(k));
            journal.Append(appended.back());
        }
        ASSERT_EQ(journal.FlushSoon(), std::nullopt);
        EXPECT_EQ(journal.WaitingRecords(), 0u);
        std::vector<std::string> read;
        ASSERT_EQ(Read(read).end, JournalEnd::Clean);
        ASSERT_EQ(read, appended) << "pass " << pass;
    }
    journal.WaitForFlush();
    EXPECT_EQ(journal.Close(), std::nullopt);
}

TEST_F(JournalTest, AMissingJournalIsEmpty) {
    std::vector<std::string> read;
    const JournalReadResult result = Read(read);
    EXPECT_FALSE(result.found);
    EXPECT_EQ(result.end, JournalEnd::Clean);
    EXPECT_TRUE(read.empty());
}

// The last record cut at every length, or its bytes not all on the disk: dropped, the
// rest kept.
TEST_F(JournalTest, ATornLastRecordIsDroppedAndTheRestKept) {
    const std::vector<std::string> small = {"alpha", "beta", "gamma gamma"};
    const std::string whole = Written(small);
    // Where the last record's frame begins, which is also the end of the whole records. With
    // payloads of 5, 4 and 11 bytes that is two frames plus 9.
    const std::size_t lastStart = whole.size() - JournalFrameBytes - small.back().size();
    const std::vector<std::string> kept(small.begin(), small.end() - 1);

    std::vector<std::string> tails;
    // Starts one byte into the last record: a cut exactly at lastStart would leave a clean journal
    // of two records, not a torn one.
    for (std::size_t cut = lastStart + 1; cut < whole.size(); ++cut) {
        tails.push_back(whole.substr(0, cut));
    }
    std::string flipped = whole;
    // Turns the final 'a' into 'A'. The length still fits and only the checksum can tell.
    flipped.back() ^= 0x20;  // the last record ends at the end of the file
    tails.push_back(flipped);
    std::string zeroed = whole;
    // The frame stays and its payload becomes zeros, as when a file has grown but its data was not
    // written.
    for (std::size_t i = lastStart + JournalFrameBytes; i < zeroed.size(); ++i) {
        zeroed[i] = '\0';
    }
    tails.push_back(zeroed + std::string(4096, '\0'));  // the disk's space, never written
    // A length of zero is legal and Crc32 of nothing is 0, yet a run of zeros has to count as a
    // torn tail and not as a row of empty records.
    tails.push_back(whole.substr(0, lastStart) + std::string(4096, '\0'));

    for (std::size_t i = 0; i < tails.size(); ++i) {
        ASSERT_TRUE(WriteFileBytes(path, tails[i]));
        std::vector<std::string> read;
        const JournalReadResult result = Read(read);
        EXPECT_EQ(result.end, JournalEnd::TornTail) << "tail " << i;
        EXPECT_EQ(read, kept) << "tail " << i;
        EXPECT_EQ(result.wholeBytes, lastStart) << "tail " << i;
        EXPECT_EQ(result.fileBytes, tails[i].size()) << "tail " << i;
    }
}

// A record that does not check out with data after it: what comes before is given, the
// offset says where reading stopped, and the whole records after it are counted (a length
// that runs past the end of the file, with records after it, is damage, not a torn tail).
TEST_F(JournalTest, ADamagedRecordInTheMiddleStopsTheReadingThere) {
    const std::vector<std::string> four = {"one", "two two", "three", "four"};
    const std::string whole = Written(four);
    const std::size_t second = JournalFrameBytes + four[0].size();
    struct Case {
        const char* what;
        std::size_t at;
        char value;
    };
    const Case cases[] = {
        {"a payload byte", second + JournalFrameBytes + 2, 'X'},
        {"the checksum", second + 5, '\x7f'},
        {"the length, now past the limit", second + 3, '\x40'},
        {"the length, now one more", second, static_cast<char>(four[1].size() + 1)},
        {"the length, now past the end of the file", second + 1, '\x10'},
    };
    for (const Case& c : cases) {
        std::string damaged = whole;
        damaged[c.at] = c.value;
        ASSERT_TRUE(WriteFileBytes(path, damaged));
        std::vector<std::string> read;
        const JournalReadResult result = Read(read);
        EXPECT_EQ(result.end, JournalEnd::Damaged) << c.what;
        EXPECT_EQ(read, std::vector<std::string>{four[0]}) << c.what;
        EXPECT_EQ(result.wholeBytes, second) << c.what;
        EXPECT_EQ(result.droppedRecords, 2u) << c.what << ": three and four";
    }
}

TEST_F(JournalTest, AReaderThatRefusesARecordStopsThereAsAtDamage) {
    Written(records);
    std::vector<std::string> seen;
    JournalReadResult result;
    ASSERT_EQ(ReadJournal(
                  path,
                  [&](std::string_view r) {
                      seen.emplace_back(r);
                      // False refuses the second record. It has been seen, but it counts neither
                      // in result.records nor in wholeBytes.
                      return seen.size() < 2;
                  },
                  result),
              std::nullopt);
    EXPECT_EQ(result.end, JournalEnd::Damaged);
    EXPECT_EQ(result.records, 1u);
    EXPECT_EQ(result.wholeBytes, JournalFrameBytes + records[0].size());
}

TEST_F(JournalTest, ContinueCutsATornTailAndAppendsAfterTheWholeRecords) {
    const std::string whole = Written({"kept", "torn away"});
    ASSERT_TRUE(WriteFileBytes(path, whole.substr(0, whole.size() - 3)));
    std::vector<std::string> read;
    const JournalReadResult torn = Read(read);
    ASSERT_EQ(torn.end, JournalEnd::TornTail);

    Journal journal;
    // The offset must come from a read of this same file. Continue cuts there first, since a
    // record appended behind the torn bytes would be out of the reader's reach.
    ASSERT_EQ(journal.Continue(path, torn.wholeBytes), std::nullopt);
    journal.Append("after");
    // No Flush comes before this: Close has to write the waiting record itself.
    ASSERT_EQ(journal.Close(), std::nullopt);
    // The vector still holds "kept" from the first read, so the comparison below also shows that a
    // read replaces what was there.
    const JournalReadResult result = Read(read);
    EXPECT_EQ(result.end, JournalEnd::Clean);
    EXPECT_EQ(read, (std::vector<std::string>{"kept", "after"}));
}

TEST_F(JournalTest, StartAnewKeepsOnlyTheGivenRecordsAndGoesOnAfterThem) {
    Journal journal;
    ASSERT_EQ(journal.Create(path), std::nullopt);
    for (const char* r : {"taken 1", "taken 2", "waiting 3"}) {
        journal.Append(r);
    }
    ASSERT_EQ(journal.Flush(), std::nullopt);
    journal.Append("waiting 4, not flushed");
    // One of these is already in the file and the other is only waiting. Each must end up in the
    // new file once, so the waiting list is emptied instead of being written again by the next
    // Flush.
    ASSERT_EQ(journal.StartAnew({"waiting 3", "waiting 4, not flushed"}), std::nullopt);
    EXPECT_EQ(journal.WaitingRecords(), 0u);
    // The name of the temporary file beside the journal; none may be left once the new journal is
    // in place.
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
    journal.Append("new 5");
    ASSERT_EQ(journal.Flush(), std::nullopt);

    std::vector<std::string> read;
    EXPECT_EQ(Read(read).end, JournalEnd::Clean);
    EXPECT_EQ(read, (std::vector<std::string>{"waiting 3", "waiting 4, not flushed", "new 5"}));
}

TEST_F(JournalTest, AFileThatCannotBeMadeSaysWhichAndWhyAndTheRecordsWait) {
    const std::string missingFolder = dir / "no such folder";
    Journal journal;
    const std::optional<FileError> failed = journal.Create(missingFolder + "/x.jnl");
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->path, missingFolder + "/x.jnl");
    EXPECT_NE(failed->code, 0u);
    EXPECT_FALSE(failed->reason.empty());

    // A failed Create does not end the journal's use: it remembers the path, takes records and
    // tries to make the file again at each Flush.
    journal.Append("kept in memory");
    EXPECT_TRUE(journal.Flush().has_value());
    EXPECT_EQ(journal.WaitingRecords(), 1u);
    // Once the folder is there, the next Flush makes the file and writes the record.
    std::filesystem::create_directory(missingFolder);
    ASSERT_EQ(journal.Flush(), std::nullopt);
    std::vector<std::string> read;
    JournalReadResult result;
    ASSERT_EQ(ReadJournalRecords(missingFolder + "/x.jnl", read, result), std::nullopt);
    EXPECT_EQ(read, std::vector<std::string>{"kept in memory"});
}

// A disk that is full: the write fails with the system's reason, and the records wait.
TEST_F(JournalTest, AFailedWriteKeepsTheRecordsWaiting) {
    // A Linux device that can be opened but refuses each write for lack of space, so Create
    // succeeds and Flush is the first to fail.
    const std::string full = "/dev/full";
    if (!std::filesystem::exists(full)) {
        GTEST_SKIP() << "no " << full << " here";
    }
    Journal journal;
    ASSERT_EQ(journal.Create(full), std::nullopt);
    journal.Append("no room");
    const std::optional<FileError> failed = journal.Flush();
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->path, full);
    EXPECT_NE(failed->code, 0u);
    EXPECT_EQ(journal.WaitingRecords(), 1u);
    EXPECT_TRUE(journal.Flush().has_value()) << "tried again, still failing";
    // Still one: a failed retry neither drops the record nor counts it twice.
    EXPECT_EQ(journal.WaitingRecords(), 1u);
}

}  // namespace
