// The coordinator closed while a peer floods Adds into a 200,000-entry subject list kept
// in its file: the close serves for its bound at most (TCoordService::CloseTimeBound), then
// saves, and ends; the list file then holds every entry it held before and every Add
// served before the close was asked.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "coord/coord_service.h"
#include "dialogs/resource_ids.h"
#include "settings/profile_win.h"
#include "settings/settings_file.h"
#include "tests/support/child_process_win.h"
#include "tests/support/coordinator_process_win.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until_win.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int ListEntries = 200000;
// How long the close may take beyond its bound of serving: the final save of the list,
// with room for a loaded machine (it took 148 s when the close served every record and
// rewrote the list after every 101st Add).
constexpr auto SaveAllowance = std::chrono::seconds(20);

std::size_t Count(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++n;
    }
    return n;
}

TEST(CloseUnderFlood, EndsWithinItsBoundWithTheListSaved) {
    TempDir home;
    const std::string settings = ProfileFilePath(SettingsFileName());
    fs::remove(settings);
    WritePrivateProfileStringA("dupe", "save", "1", SettingsFileName());
    WritePrivateProfileStringA("dupe", "count", "1000000", SettingsFileName());
    std::string list;
    for (int i = 1; i <= ListEntries; ++i) {
        list += std::to_string(i) + " Jo ## kept subject " + std::to_string(i) + " ## 120\r\n";
    }
    ASSERT_TRUE(WriteFileBytes(home / "dupesubj.lst", list));

    auto coordinator = CoordinatorProcess::Start(home.Path(), 120000);
    ASSERT_NE(coordinator, nullptr);
    Clock::duration closing{};
    int served = 0;
    {
        auto flood = ChildProcess::Start(ProgramPath("add_flooder.exe"), "", "", false);
        ASSERT_NE(flood, nullptr);
        // With the trace off the counters are drawn every tenth request: wait until the
        // coordinator has served a few periodic saves' worth.
        auto adds = [&] { return std::atoi(coordinator->ItemText(IDC_SUBJECT_ADDS).c_str()); };
        ASSERT_TRUE(WaitUntil([&] { return adds() >= 1000; }, std::chrono::seconds(120)));
        served = adds();
        PostMessageA(coordinator->Frame(), WM_CLOSE, 0, 0);
        ASSERT_NE(coordinator->AnswerBox("Confirm", IDYES), "");
        const Clock::time_point yes = Clock::now();
        const int code = coordinator->WaitForExit(120000);
        closing = Clock::now() - yes;
        EXPECT_EQ(code, 0);
        std::printf("%d Adds served when the close was asked; it took %.2f s after Yes\n", served,
                    std::chrono::duration<double>(closing).count());
    }
    EXPECT_LT(closing, TCoordService::CloseTimeBound + SaveAllowance);

    const std::string saved = ReadFileBytes(home / "dupesubj.lst");
    EXPECT_EQ(Count(saved, " ## kept subject "), static_cast<std::size_t>(ListEntries));
    EXPECT_GE(Count(saved, "flood "), static_cast<std::size_t>(served))
        << "every Add served before the close is in the file";
    EXPECT_FALSE(fs::exists(home / "dupesubj.lst.tmp"));
    fs::remove(settings);
}

}  // namespace
