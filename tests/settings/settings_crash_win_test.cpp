// A save that is cut short must leave the settings file whole: another process saves
// over and over and is killed at many points; after each kill the file must hold every
// key, as the last finished save left it or as before.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "dupes/dupe_settings.h"
#include "settings/key_phrase.h"
#include "settings/settings_file.h"
#include "tests/settings/settings_file_helpers_win.h"
#include "tests/support/child_process_win.h"
#include "tests/support/wait_until_win.h"
#include "util/win32.h"

namespace {

// Starts settings_child.exe with the argument; none when it could not be started.
std::unique_ptr<ChildProcess> StartChild(const char* argument) {
    return ChildProcess::Start(ProgramPath("settings_child.exe"), argument, "", false);
}

class SettingsCrashTest : public ::testing::Test {
  protected:
    void SetUp() override { SetEnvironment(KeyPhraseVariable, "distant copper lanterns glowing"); }
    void TearDown() override {
        StartSettingsFile(nullptr);
        SetEnvironment(KeyPhraseVariable, nullptr);
    }
};

}  // namespace

TEST_F(SettingsCrashTest, SavingWithoutLoadingLeavesTheFileUntouched) {
    const char* contents = "[dupe]\r\ncount=77\r\n";
    StartSettingsFile(contents);
    auto child = StartChild("unloaded");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->Wait(30000), std::optional<uint32_t>(0));
    EXPECT_EQ(ReadSettingsBytes(), contents);
}

TEST_F(SettingsCrashTest, KilledDuringSavesTheFileStaysWhole) {
    // A complete file to start from, with a password the saves must keep.
    StartSettingsFile("[auth]\r\npassword=hunter2\r\n");
    LoadSettings();
    cfg::dupe::count = 111;
    SaveSettings();
    ASSERT_EQ(WholeFileProblems(ReadSettingsBytes()), "");

    std::set<std::string> seen;
    const int kills = 40;
    for (int i = 0; i < kills; ++i) {
        const std::string before = ValueIn(ReadSettingsBytes(), "dupe", "count");
        auto child = StartChild("saves");
        ASSERT_NE(child, nullptr);
        // Every other kill comes only once the child has finished a save (its first one
        // changes the count), so that saves get done however slowly a loaded machine
        // starts the child; the others may also come during its start.
        if (i % 2 == 1) {
            WaitUntil([&] { return ValueIn(ReadSettingsBytes(), "dupe", "count") != before; },
                      std::chrono::milliseconds(20000));
        }
        // Kill points spread over start-up and many saves, a little apart each time.
        Sleep(static_cast<DWORD>(100 + i * 37 % 600));
        child->Terminate();

        std::string text = ReadSettingsBytes();
        ASSERT_EQ(WholeFileProblems(text), "") << "after kill " << i << ":\n" << text;
        ASSERT_EQ(ValueIn(text, "auth", "password"), "hunter2") << "after kill " << i;
        std::string count = ValueIn(text, "dupe", "count");
        ASSERT_TRUE(count == "111" || count == "222" || count == "333") << count;
        seen.insert(count);
    }
    // The child did get saves done between the kills.
    EXPECT_GT(seen.size(), 1u);
}
