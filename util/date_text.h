// Dates as text: the standard 25-character date line and the short month/day/year form.
#pragma once

#include <ctime>
#include <string>

// The standard date line of time in local time, "Tue Mar  5 14:03:09 2024\n" (25
// characters); "bogus date\n" when the time cannot be converted or lies outside the
// years 1900 to 2038.
std::string DateText(std::time_t time);

// The date as "%02d/%02d/%02d" of the month (1 to 12), the day and the years since 1900:
// 5 March 2024 is "03/05/124".
std::string ShortDateText(const std::tm& date);

// ShortDateText of today's local date, in a process-wide buffer that the next call
// overwrites.
const char* TodayText();
