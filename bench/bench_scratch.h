// A folder of this benchmark run's own for the files it writes, in the temporary folder
// and named after the process, so that two runs never share or reuse a file; it goes at
// the end of the run.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

// The path of name inside the run's folder (made at the first call).
inline std::string BenchScratchPath(const std::string& name) {
    struct Folder {
        std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("harvex_bench_" + std::to_string(::getpid()));
        Folder() { std::filesystem::create_directories(path); }
        ~Folder() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const Folder folder;
    return (folder.path / name).string();
}
