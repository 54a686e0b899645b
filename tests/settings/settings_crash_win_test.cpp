// A save that is cut short must leave the settings file whole: another process saves
// over and over and is killed at many points; after each kill the file must hold every
// key, as the last finished save left it or as before.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "dupes/dupe_settings.h"
#include "settings/key_phrase.h"
#include "settings/settings_file.h"
#include "tests/settings/settings_file_helpers_win.h"
#include "util/win32.h"

namespace {

std::string ChildPath() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string self(path, length);
    return self.substr(0, self.rfind('\\') + 1) + "settings_child.exe";
}

// Starts the child with the argument; returns its process handle, or null.
HANDLE StartChild(const char* argument) {
    std::string command = "\"";
    command.append(ChildPath()).append("\" ").append(argument);
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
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
    HANDLE child = StartChild("unloaded");
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(WaitForSingleObject(child, 30000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(child, &code);
    CloseHandle(child);
    EXPECT_EQ(code, 0u);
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
        HANDLE child = StartChild("saves");
        ASSERT_NE(child, nullptr);
        // Kill points spread over start-up and many saves, a little apart each time.
        Sleep(static_cast<DWORD>(100 + i * 37 % 600));
        TerminateProcess(child, 9);
        WaitForSingleObject(child, 30000);
        CloseHandle(child);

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
