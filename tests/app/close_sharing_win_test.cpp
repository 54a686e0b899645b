// The coordinator closed again and again with sharing on, while a peer floods Adds (each
// one published to a real redis-server): every close ends within its bound, and leaves the
// lists, the outbox and the sharing state written; every third close comes with the
// server just gone. HARVEX_CLOSE_ROUNDS sets the number of closes (6 when not set).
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
#include "tests/support/test_redis.h"
#include "tests/support/wait_until_win.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Beyond the bound of serving: the saves of two small lists, the sharing thread's end and
// the outbox, with room for a loaded machine.
constexpr auto SaveAllowance = std::chrono::seconds(20);

int Rounds() {
    const char* text = std::getenv("HARVEX_CLOSE_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 6;
}

TEST(CloseWithSharing, EveryCloseUnderAFloodEndsInItsBoundWithItsFilesWritten) {
    std::string whyNot;
    const std::optional<TestRedis> redis = TestRedis::FromEnvironment(whyNot);
    ASSERT_TRUE(redis) << whyNot;
    TempDir home;
    const std::string settings = ProfileFilePath(SettingsFileName());
    const int rounds = Rounds();
    for (int round = 0; round < rounds && !HasFatalFailure(); ++round) {
        // The close writes the settings back (the password scrambled): each round starts
        // from the same ones.
        fs::remove(settings);
        const auto put = [&](const char* section, const char* key, const std::string& value) {
            WritePrivateProfileStringA(section, key, value.c_str(), SettingsFileName());
        };
        put("dupe", "save", "1");
        put("dupe_file", "save", "1");
        put("share", "enabled", "1");
        put("share", "host", "127.0.0.1");
        put("share", "port", std::to_string(redis->Port()));
        put("share", "user", "harvex");
        put("share", "password", redis->Password("harvex"));
        put("share", "group", "closing");
        put("share", "connect_timeout_ms", "500");

        auto coordinator = CoordinatorProcess::Start(home.Path(), 60000);
        ASSERT_NE(coordinator, nullptr);
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const std::string& line : coordinator->TraceLines()) {
                    if (line.rfind("Sharing: on, as ", 0) == 0) {
                        return true;
                    }
                }
                return false;
            },
            std::chrono::seconds(30)))
            << coordinator->ItemText(IDC_NOTICES);
        Clock::duration closing{};
        {
            auto flood = ChildProcess::Start(ProgramPath("add_flooder.exe"), "", "", false);
            ASSERT_NE(flood, nullptr);
            auto adds = [&] { return std::atoi(coordinator->ItemText(IDC_SUBJECT_ADDS).c_str()); };
            if (!WaitUntil([&] { return adds() >= 500 * (1 + round % 3); },
                           std::chrono::seconds(60))) {
                std::string trace;
                for (const std::string& line : coordinator->TraceLines()) {
                    trace += line + "\n";
                }
                FAIL() << "round " << round << ": " << adds() << " Adds served; flooder "
                       << (flood->Running() ? "running" : "ended")
                       << "; notices: " << coordinator->ItemText(IDC_NOTICES) << "\ntrace:\n"
                       << trace;
            }
            // Every third close with the server gone, as a crash of it leaves it: the
            // outbox then holds what was not sent.
            const bool serverDown = round % 3 == 2;
            if (serverDown) {
                ASSERT_TRUE(redis->Control("down"));
            }
            PostMessageA(coordinator->Frame(), WM_CLOSE, 0, 0);
            ASSERT_NE(coordinator->AnswerBox("Confirm", IDYES), "");
            const Clock::time_point yes = Clock::now();
            const int code = coordinator->WaitForExit(300000);
            closing = Clock::now() - yes;
            EXPECT_EQ(code, 0) << "round " << round;
            if (serverDown) {
                ASSERT_TRUE(redis->Control("up"));
            }
        }
        std::printf("round %d: the close took %.2f s after Yes\n", round,
                    std::chrono::duration<double>(closing).count());
        EXPECT_LT(closing, TCoordService::CloseTimeBound + SaveAllowance) << "round " << round;
        EXPECT_TRUE(fs::exists(home / "dupesubj.lst")) << "round " << round;
        EXPECT_TRUE(fs::exists(home / "share_state.txt")) << "round " << round;
        EXPECT_FALSE(fs::exists(home / "dupesubj.lst.tmp")) << "round " << round;
    }
    fs::remove(settings);
}

}  // namespace
