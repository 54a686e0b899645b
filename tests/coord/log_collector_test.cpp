#include "coord/log_collector.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// Text mode writes the platform's line end.
#ifdef _WIN32
const std::string LineEnd = "\r\n";
#else
const std::string LineEnd = "\n";
#endif

std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

TEST(DailyLogName, MonthThenDayWithLeadingZeros) {
    std::tm date{};
    date.tm_mon = 0;
    date.tm_mday = 3;
    EXPECT_EQ(DailyLogName(date), "news0103.log");
    date.tm_mon = 11;
    date.tm_mday = 31;
    EXPECT_EQ(DailyLogName(date), "news1231.log");
}

TEST(LogCollector, AppendsAfterWhatTheFileHoldsAndRetriesAFailedOpen) {
    fs::path dir = fs::temp_directory_path() / "coord_log_collector";
    fs::remove_all(dir);
    fs::path path = dir / "news0103.log";
    {
        TLogCollector log(path.string());
        EXPECT_FALSE(log.Append("lost: no directory yet"));
        EXPECT_FALSE(log.IsOpen());
        fs::create_directories(dir);
        std::ofstream(path, std::ios::binary) << "earlier run\n";
        EXPECT_TRUE(log.Append("first"));
        EXPECT_TRUE(log.Append(std::string(256, 'x')));
    }
    EXPECT_EQ(Contents(path), "earlier run\nfirst" + LineEnd + std::string(256, 'x') + LineEnd);
    fs::remove_all(dir);
}

TEST(LogCollector, NoLineNoFile) {
    fs::path path = fs::temp_directory_path() / "coord_log_never.log";
    fs::remove(path);
    { TLogCollector log(path.string()); }
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
