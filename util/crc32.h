// CRC-32 (the IEEE polynomial of zip and PNG, reflected, start and end inverted), for
// telling whole records and whole files from damaged ones. Crc32Update runs on over more
// bytes: Crc32Update(Crc32Update(0, a), b) is the CRC of a followed by b.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The CRC of size bytes at data following the bytes whose CRC is crc (0 for none).
uint32_t Crc32Update(uint32_t crc, const void* data, std::size_t size);

inline uint32_t Crc32(std::string_view bytes) {
    return Crc32Update(0, bytes.data(), bytes.size());
}
