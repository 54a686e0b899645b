#include "coord/log_collector.h"

#include <cstdio>

std::string DailyLogName(const std::tm& date) {
    char name[16];
    std::snprintf(name, sizeof name, "news%02d%02d.log", (date.tm_mon + 1) % 100,
                  date.tm_mday % 100);
    return name;
}

bool TLogCollector::Append(std::string_view line) {
    if (file == nullptr) {
        file = std::fopen(path.c_str(), "a");  // text mode: the platform's line end
        if (file == nullptr) {
            return false;
        }
    }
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
