/*
 * Formats dates from the broken-down local time that localtime returns. DateText checks that
 * time's fields before using them as table indexes, and TodayText runs today's date through
 * ShortDateText into its static buffer.
 */
#include "util/date_text.h"

#include <cstdio>

#include "util/text_utils.h"

namespace {

constexpr const char* DayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* MonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int LastYear = 138;  // years since 1900: 2038

}  // namespace

std::string DateText(std::time_t time) {
    // Callers run on the one user-interface thread, so the shared result of localtime
    // is safe here.
    const std::tm* local = std::localtime(&time);
    // tm_wday and tm_mon index the name tables, so a value out of range must stop here; a tm_year
    // of 138 (2038) still passes, 139 does not.
    if (local == nullptr || local->tm_mon < 0 || local->tm_mon > 11 || local->tm_mday < 1 ||
        local->tm_mday > 31 || local->tm_year < 0 || local->tm_year > LastYear ||
        local->tm_wday < 0 || local->tm_wday > 6) {
        return "bogus date\n";
    }
    char line[64];
    std::snprintf(line, sizeof(line), "%s %s %2d %02d:%02d:%02d %4d\n", DayNames[local->tm_wday],
                  MonthNames[local->tm_mon], local->tm_mday, local->tm_hour, local->tm_min,
                  local->tm_sec, local->tm_year + 1900);
    return line;
}

std::string ShortDateText(const std::tm& date) {
    char text[48];
    // tm_mon counts from 0, so March, stored as 2, prints as 03.
    std::snprintf(text, sizeof(text), "%02d/%02d/%02d", date.tm_mon + 1, date.tm_mday,
                  date.tm_year);
    return text;
}

const char* TodayText() {
    static char today[16];
    std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local == nullptr) {
        today[0] = '\0';
        return today;
    }
    CopyBounded(today, ShortDateText(*local).c_str(), sizeof(today));
    return today;
}
