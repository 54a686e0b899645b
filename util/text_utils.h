// Small text helpers: bounded copies, digit runs, tokens and words, in-place clean-ups.
// Character classes are those of util/char_class.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "util/char_class.h"

// Copies at most size - 1 characters of the terminated source, then zero bytes up to and
// including byte size - 1: all size bytes are written and the result is terminated.
// Returns destination. REQUIRES: size >= 1.
char* CopyBounded(char* destination, const char* source, std::size_t size);

// Reads a run of decimal digits at position into valueOut (0 when there is none; no sign,
// no white space, and a value past 32 bits wraps). Returns the first position that is
// not a digit. REQUIRES: position points into a terminated text.
const char* ParseDigits(const char* position, int32_t& valueOut);

// The next token of source into tokenOut: white space skipped; a token that starts with a
// double or single quote runs to the next double or single quote, any other up to white
// space or a ";". At most maxCount characters are kept. Returns true when the token is
// not empty.
bool NextToken(std::string_view source, std::string& tokenOut, std::size_t maxCount);

// Skips white space, one word (up to white space), and white space again; returns the
// position reached. REQUIRES: position points into a terminated text.
const char* SkipToNextWord(const char* position);

// Removes every double quote and every white-space character from text.
void StripQuotesAndSpaces(std::string& text);

// Folds every letter of text to lower case.
void LowerCaseText(std::string& text);

// text followed by number in decimal, at most 31 characters, in a process-wide buffer
// that the next call overwrites.
const char* NumberedName(const char* text, int32_t number);
