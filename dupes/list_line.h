// One line of a duplicate list file: how an entry is written and how a line is read.
//
// Three forms, each "stamp ..." on a line of its own:
//   short    "17 Some subject"                   poster not given, no line count
//   long     "18 Jo Poster ## Some subject ## 120"
//   escaped  "19 Jo%20 ## Re: a%0Ab %23%23 ## 120 %"
// The escaped form is the long form whose poster and key are written with %XX in place of
// '%', '#', control characters and a space at either end, "%00" standing for an empty
// text; the " %" after the count marks it. A reader that knows nothing of it still reads
// the line as a long-form entry with that count. The writer picks the first form that
// reads back as the entry, so a text can never break its line or end up in the wrong
// field, and lines written before the escaped form existed read as they always did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t MaxListText = 255;

// What one line says. poster and key point into the line; an escaped line's texts still
// need DecodeListText.
struct ListLine {
    int32_t stamp = 0;
    bool hasPoster = false;  // false: poster not given (the short form)
    std::string_view poster;
    std::string_view key;
    int32_t lines = -1;
    bool escaped = false;
};

// Reads a line (without its line end) by the list-file rules: blanks around the line are
// dropped, then the decimal stamp (wrapping on 32 bits), blanks, and the rest split at the
// first two " ## ". Returns false for a line to ignore: no positive stamp, or no text.
bool ParseListLine(std::string_view line, ListLine& Out);

// The text an escaped field stands for, cut at its first zero byte and at MaxListText.
void DecodeListText(std::string_view field, std::string& Out);

// Appends the entry's line and its CRLF. poster null means the poster was not given; a
// line count of -1 means none. Texts longer than MaxListText are cut there.
void AppendListLine(std::string& out, int32_t stamp, const char* poster, const char* key,
                    int32_t lines);
