#include "tests/support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "tests/support/file_bytes.h"

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr char Separator = '\\';
#else
constexpr char Separator = '/';
#endif

std::atomic<unsigned> serial{0};

// Clears the read-only mark of everything below folder, so that it can be removed.
void MakeWritable(const fs::path& folder) {
    std::error_code ignored;
    for (fs::recursive_directory_iterator it(folder, ignored), end; !ignored && it != end;
         it.increment(ignored)) {
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
}

}  // namespace

TempDir::TempDir() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) {
        base = ".";
    }
    // Parallel test programs pick names at the same time: the clock keeps them apart, and
    // a name taken already (create_directory says false) is passed over.
    const auto stamp = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count() & 0xFFFFFFFFFFull);
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const fs::path candidate =
            base / ("harvex-test-" + std::to_string(stamp) + "-" + std::to_string(serial++));
        root = candidate.string();
        if (fs::create_directory(candidate, error) && !error) {
            return;
        }
    }
}

TempDir::~TempDir() {
    MakeWritable(root);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

std::string TempDir::operator/(const std::string& name) const {
    return root + Separator + name;
}

std::string TempDir::Write(const std::string& name, const std::string& contents) const {
    const std::string path = *this / name;
    WriteFileBytes(path, contents);
    return path;
}

std::string TempDir::Read(const std::string& name) const {
    return ReadFileBytes(*this / name);
}
