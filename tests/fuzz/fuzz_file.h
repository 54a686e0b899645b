// A scratch file of the fuzzing process's own, for targets whose parser reads a path:
// in memory (/dev/shm) where the machine has it, so that a run is not bound by the disk.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

inline std::string FuzzScratchPath(const std::string& name) {
    std::filesystem::path dir = "/dev/shm";
    if (!std::filesystem::is_directory(dir)) {
        dir = std::filesystem::temp_directory_path();
    }
    return (dir / ("harvex_fuzz_" + std::to_string(getpid()) + "_" + name)).string();
}

// Writes the bytes as the whole file; returns false when it could not be written.
inline bool WriteFuzzFile(const std::string& path, std::string_view bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

inline std::string ReadFuzzFile(const std::string& path) {
    std::string bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return bytes;
    }
    char block[4096];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.append(block, n);
    }
    std::fclose(file);
    return bytes;
}
