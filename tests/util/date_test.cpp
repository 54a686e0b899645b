// The date line and the short date.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "util/date_text.h"

namespace {

// Takes the year and month as people write them and converts to tm's counts, from 1900 and from 0:
// 2024 and 3 become 124 and 2.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    // A negative value leaves mktime to work out daylight saving; zero would shift summer times by
    // an hour.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

}  // namespace

TEST(DateText, StandardLineOf25Characters) {
    std::string line = DateText(LocalTime(2024, 3, 5, 14, 3, 9));
    EXPECT_EQ(line, "Tue Mar  5 14:03:09 2024\n");
    // 24 visible characters and the newline; a one-digit day keeps its two columns by a leading
    // space.
    EXPECT_EQ(line.size(), 25u);
    EXPECT_EQ(DateText(LocalTime(2021, 12, 31, 23, 59, 58)), "Fri Dec 31 23:59:58 2021\n");
}

// Both moments lie outside a signed 32-bit count of seconds since 1970, one on each side.
TEST(DateText, OutOfRangeIsBogus) {
    EXPECT_EQ(DateText(LocalTime(2100, 1, 1, 12, 0, 0)), "bogus date\n");          // past 2038
    EXPECT_EQ(DateText(static_cast<std::time_t>(-3786825600LL)), "bogus date\n");  // 1850
}

TEST(ShortDateText, YearCountsFrom1900) {
    std::tm date{};
    // 124 means 2024 and is printed whole, not cut to two digits; month 2 prints as 03.
    date.tm_year = 124;
    date.tm_mon = 2;
    date.tm_mday = 5;
    EXPECT_EQ(ShortDateText(date), "03/05/124");
    date.tm_year = 99;
    date.tm_mon = 11;
    date.tm_mday = 31;
    EXPECT_EQ(ShortDateText(date), "12/31/99");
}

// Today's date by the C library's own formatting (not by ShortDateText), with the year
// counted from 1900.
std::string TodayByStrftime() {
    const std::time_t now = std::time(nullptr);
    char monthDay[16];
    char year[16];
    std::strftime(monthDay, sizeof monthDay, "%m/%d/", std::localtime(&now));
    // %Y gives all four digits, so 2024 less 1900 leaves 124, where %y would give 24.
    std::strftime(year, sizeof year, "%Y", std::localtime(&now));
    return monthDay + std::to_string(std::atoi(year) - 1900);
}

TEST(TodayText, IsTodaysShortDate) {
    const std::string before = TodayByStrftime();
    const std::string today = TodayText();
    const std::string after = TodayByStrftime();  // midnight may pass between the readings
    EXPECT_TRUE(today == before || today == after)
        << today << " is neither " << before << " nor " << after;
    // In this century: "MM/DD/1YY", nine characters.
    ASSERT_EQ(today.size(), 9u) << today;
    // The fatal size check above keeps these indexes inside the string.
    EXPECT_EQ(today[2], '/');
    EXPECT_EQ(today[5], '/');
    EXPECT_EQ(today[6], '1');
}
