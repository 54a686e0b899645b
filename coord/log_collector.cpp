/*
 * Makes the daily log's name and writes one-line records through a C stream that the first Append
 * opens and Close ends.
 */
#include "coord/log_collector.h"

#include <algorithm>
#include <cstdio>

std::string DailyLogName(const std::tm& date) {
    char name[16];
    // tm_mon counts from 0: 5 March has tm_mon 2 and gives news0305.log. The remainders keep both
    // numbers short enough for the buffer.
    std::snprintf(name, sizeof name, "news%02d%02d.log", (date.tm_mon + 1) % 100,
                  date.tm_mday % 100);
    return name;
}

std::string OneLogLine(std::string_view text) {
    std::string line(text);
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return line;
}

bool TLogCollector::Append(std::string_view text) {
    if (file == nullptr) {
        file = std::fopen(path.c_str(), "a");  // text mode: the platform's line end
        if (file == nullptr) {
            return false;
        }
    }
    const std::string line = OneLogLine(text);
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
    return true;
}

void TLogCollector::Close() {
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
    }
}
