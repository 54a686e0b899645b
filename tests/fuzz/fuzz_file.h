// A scratch file of the fuzzing process's own, for targets whose parser reads a path:
// in memory (/dev/shm) where the machine has it, so that a run is not bound by the disk.
// The targets write and read it with ReadFileBytes and WriteFileBytes of the test-support
// library.
#pragma once

#include <filesystem>
#include <string>

#include <unistd.h>

inline std::string FuzzScratchPath(const std::string& name) {
    std::filesystem::path dir = "/dev/shm";
    if (!std::filesystem::is_directory(dir)) {
        dir = std::filesystem::temp_directory_path();
    }
    return (dir / ("harvex_fuzz_" + std::to_string(getpid()) + "_" + name)).string();
}
