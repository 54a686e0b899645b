// Reads a file line by line in large blocks, without line length surprises: a line longer
// than the reader's limit is cut there and the rest of it skipped, and a zero byte inside
// a line ends the line's text. Line ends (LF, with or without CR before it) are not
// returned; the last line needs none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class LineReader {
  public:
    // REQUIRES: file is open for reading in binary mode; maxLine > 0.
    LineReader(std::FILE* file, std::size_t maxLine) : file(file), maxLine(maxLine) {}

    // Fills Out with the next line's text; returns false at the end of the file.
    bool Next(std::string& Out);

    // The CRC-32 and the count of every byte read so far (at the end: of the whole file).
    uint32_t Crc() const { return crc; }
    uint64_t BytesRead() const { return bytesRead; }

  private:
    bool Refill();

    std::FILE* file;
    std::size_t maxLine;
    char block[64 * 1024];
    std::size_t pos = 0;
    std::size_t end = 0;
    bool atEnd = false;
    uint32_t crc = 0;
    uint64_t bytesRead = 0;
};
