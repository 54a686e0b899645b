// Reading one line of a text file into a fixed buffer.
#pragma once

#include <cstdio>

// Reads at most size - 1 characters of the next line into buffer and removes the line's
// end ("\n") when the line was read whole. Returns buffer, or null at the end of the
// file. REQUIRES: file open for reading; size >= 2.
char* ReadLineTrimmed(char* buffer, int size, std::FILE* file);
