// Subject-like keys for the benchmarks: 60 to 80 characters, distinct, fixed by a seed,
// and an order of visiting them that jumps about the table the way requests do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::string> SubjectKeys(std::size_t count, uint32_t seed = 1) {
    static const char* words[] = {"alt.binaries",
                                  "Re:",
                                  "[01/12]",
                                  "holiday",
                                  "photos",
                                  "yEnc",
                                  "\"archive.part07.rar\"",
                                  "video",
                                  "the",
                                  "best",
                                  "of",
                                  "collection",
                                  "(1/3)",
                                  "repost",
                                  "sample",
                                  "-"};
    std::vector<std::string> keys;
    keys.reserve(count);
    uint32_t x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < count; ++i) {
        std::string key = std::to_string(i) + " ";
        std::size_t target = 60 + i % 21;
        while (key.size() < target) {
            x = x * 1664525u + 1013904223u;
            key += words[x >> 28];
            key += ' ';
        }
        key.resize(target);
        keys.push_back(std::move(key));
    }
    return keys;
}

// The next index of a walk over count keys in a scattered order that visits every one:
// a step by a prime that divides none of the sizes the benchmarks use.
inline std::size_t NextScattered(std::size_t i, std::size_t count) {
    constexpr std::size_t Step = 104729;
    return (i + Step) % count;
}
