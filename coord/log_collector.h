// TLogCollector: appends the instances' log lines to the daily log file, each line as
// received followed by the platform's text line end. A line break inside a line (CR or LF)
// is written as a blank, so that one record is one line of the log and no instance can
// write what looks like another's line. The file is opened on the first line and kept
// open; when it cannot be opened, the next line tries again.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

// "newsMMDD.log" for the date (month, then day, two digits each).
std::string DailyLogName(const std::tm& date);

// The text with each CR and LF in it replaced by a blank: what the log and the trace show.
std::string OneLogLine(std::string_view text);

class TLogCollector {
  public:
    explicit TLogCollector(std::string path) : path(std::move(path)) {}
    TLogCollector(const TLogCollector&) = delete;
    TLogCollector& operator=(const TLogCollector&) = delete;
    ~TLogCollector() { Close(); }

    // Appends OneLogLine(line); returns false when the file could not be opened.
    bool Append(std::string_view line);
    // Closes the file if it is open (the next line opens it again).
    void Close();

    const std::string& Path() const { return path; }
    bool IsOpen() const { return file != nullptr; }

  private:
    std::string path;
    std::FILE* file = nullptr;
};
