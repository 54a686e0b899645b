/*
 * Checks the name of a day's log file and how a collector fills it: it opens the file at the first
 * line that can be written, appends, and keeps a line to one line of the file. Each collector
 * lives in a block of its own, so it is destroyed before the bytes are read.
 */
#include "coord/log_collector.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Text mode writes the platform's line end.
#ifdef _WIN32
const std::string LineEnd = "\r\n";
#else
const std::string LineEnd = "\n";
#endif

TEST(DailyLogName, MonthThenDayWithLeadingZeros) {
    std::tm date{};
    // tm_mon counts from 0, so month 0 gives 01 and 11 gives 12.
    date.tm_mon = 0;
    date.tm_mday = 3;
    EXPECT_EQ(DailyLogName(date), "news0103.log");
    date.tm_mon = 11;
    date.tm_mday = 31;
    EXPECT_EQ(DailyLogName(date), "news1231.log");
}

TEST(LogCollector, AppendsAfterWhatTheFileHoldsAndRetriesAFailedOpen) {
    TempDir temp;
    const std::string dir = temp / "logs";
    const std::string path = (fs::path(dir) / "news0103.log").string();
    {
        TLogCollector log(path);
        // The failed line is not kept for later: the file below starts with what it held, then
        // "first".
        EXPECT_FALSE(log.Append("lost: no directory yet"));
        EXPECT_FALSE(log.IsOpen());
        fs::create_directories(dir);
        WriteFileBytes(path, "earlier run\n");
        EXPECT_TRUE(log.Append("first"));
        EXPECT_TRUE(log.Append(std::string(256, 'x')));
    }
    EXPECT_EQ(ReadFileBytes(path),
              "earlier run\nfirst" + LineEnd + std::string(256, 'x') + LineEnd);
}

TEST(LogCollector, ALineBreakInsideALineIsWrittenAsABlank) {
    TempDir dir;
    const std::string path = dir / "news0103.log";
    {
        TLogCollector log(path);
        EXPECT_TRUE(log.Append("mine\r\n[news.b] forged"));
        EXPECT_TRUE(log.Append("\nlf\rcr\n"));
    }
    // CR LF gives two blanks, one a character.
    EXPECT_EQ(ReadFileBytes(path), "mine  [news.b] forged" + LineEnd + " lf cr " + LineEnd);
    EXPECT_EQ(OneLogLine("a\r\nb"), "a  b");
}

TEST(LogCollector, NoLineNoFile) {
    TempDir dir;
    const std::string path = dir / "news0103.log";
    { TLogCollector log(path); }
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
