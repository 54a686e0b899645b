/*
 * Next cuts the blocks that Refill loads into lines. A line may span blocks, so its text is
 * gathered piece by piece, and bytes after a cut are still consumed up to the line feed.
 */
#include "dupes/line_reader.h"

#include <cstring>

#include "util/crc32.h"

bool LineReader::Refill() {
    if (atEnd) {
        return false;
    }
    end = std::fread(block, 1, sizeof block, file);
    pos = 0;
    crc = Crc32Update(crc, block, end);
    bytesRead += end;
    if (end == 0) {
        atEnd = true;
        return false;
    }
    return true;
}

bool LineReader::Next(std::string& Out) {
    Out.clear();
    bool sawAnything = false;
    bool textEnded = false;  // a zero byte or the length limit ended the text
    for (;;) {
        if (pos == end && !Refill()) {
            // True for a last line without a line feed, false when nothing followed the last one.
            return sawAnything;
        }
        sawAnything = true;
        const char* start = block + pos;
        const char* newline = static_cast<const char*>(std::memchr(start, '\n', end - pos));
        std::size_t take =
            newline != nullptr ? static_cast<std::size_t>(newline - start) : end - pos;
        if (!textEnded) {
            const char* zero = static_cast<const char*>(std::memchr(start, '\0', take));
            std::size_t text = zero != nullptr ? static_cast<std::size_t>(zero - start) : take;
            // With maxLine 10 and 8 bytes already held, room is 2, so a piece of 5 adds only 2.
            std::size_t room = maxLine - Out.size();
            if (text > room) {
                text = room;
            }
            Out.append(start, text);
            textEnded = zero != nullptr || Out.size() == maxLine;
        }
        pos += take;
        if (newline != nullptr) {
            pos += 1;
            return true;
        }
    }
}
