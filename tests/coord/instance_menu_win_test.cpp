/*
 * Checks, on real menus and a real window, how the running instances are listed in the menu bar
 * and how the window named in a hello is found. The fixture builds a small bar; the tests look up
 * its popup by text, rebuild the instance items and read the popup back. The last test uses no
 * menu and compares a hello's window and process id with a window it creates.
 */
#include "coord/instance_menu_win.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coord/instance_registry.h"
#include "dialogs/resource_ids.h"
#include "tests/support/menu_items_win.h"
#include "util/find_menu_popup_win.h"

namespace {

constexpr int First = TInstanceRegistry::FirstCommand;

// A menu bar like the coordinator's: "&Dupe Checker" and "&Harvex" with its launch item.
class InstanceMenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bar = CreateMenu();
        HMENU dupes = CreatePopupMenu();
        AppendMenuA(dupes, MF_STRING, CM_DUPE_FILE_LIST, "Dupe &File List");
        AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(dupes), "&Dupe Checker");
        harvex = CreatePopupMenu();
        AppendMenuA(harvex, MF_STRING, CM_LAUNCH_HARVEX, "&Launch new Harvex");
        AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(harvex), "&Harvex");
    }
    // Destroying the bar also destroys the two popups attached to it.
    void TearDown() override { DestroyMenu(bar); }

    std::vector<std::string> Items() const { return MenuItems(harvex); }

    HMENU bar = nullptr;
    HMENU harvex = nullptr;
};

TEST_F(InstanceMenuTest, FindMenuPopupMatchesTheTextExactly) {
    EXPECT_EQ(FindMenuPopup(bar, "&Harvex"), harvex);
    EXPECT_EQ(FindMenuPopup(bar, "Harvex"), nullptr);
    EXPECT_EQ(FindMenuPopup(bar, "&harvex"), nullptr);
    EXPECT_EQ(FindMenuPopup(bar, "&Dupe Checker"), GetSubMenu(bar, 0));
    EXPECT_EQ(FindMenuPopup(nullptr, "&Harvex"), nullptr);
}

TEST_F(InstanceMenuTest, RebuildReplacesOnlyTheInstanceItems) {
    AppendMenuA(harvex, MF_SEPARATOR, 0, nullptr);
    // The first id past the instance range, to show that the range ends exactly at LastCommand.
    const int outside = TInstanceRegistry::LastCommand + 1;
    AppendMenuA(harvex, MF_STRING, outside, "kept: outside the range");
    ASSERT_TRUE(RebuildInstanceMenu(bar, {{First, "&1 Harvex: a"}, {First + 1, "&2 Harvex: b"}}));
    // The second rebuild has three items where the first had two. The old pair must go, and the
    // new ones come after the items that were kept.
    ASSERT_TRUE(RebuildInstanceMenu(
        bar, {{First, "&1 Harvex: c"}, {First + 1, "&2 Harvex: a"}, {First + 2, "&3 Harvex: b"}}));
    EXPECT_EQ(Items(),
              (std::vector<std::string>{
                  MenuItem(CM_LAUNCH_HARVEX, "&Launch new Harvex"), MenuItem(0, ""),
                  MenuItem(outside, "kept: outside the range"), MenuItem(First, "&1 Harvex: c"),
                  MenuItem(First + 1, "&2 Harvex: a"), MenuItem(First + 2, "&3 Harvex: b")}));
    // An empty list takes out the instance items and leaves three: the launch item, the separator
    // and the one outside the range.
    ASSERT_TRUE(RebuildInstanceMenu(bar, {}));
    EXPECT_EQ(Items().size(), 3u);
}

TEST_F(InstanceMenuTest, WithoutTheHarvexPopupNothingChanges) {
    HMENU other = CreateMenu();
    EXPECT_FALSE(RebuildInstanceMenu(other, {{First, "&1 Harvex: a"}}));
    EXPECT_EQ(GetMenuItemCount(other), 0);
    DestroyMenu(other);
}

TEST(InstanceWindow, OnlyAWindowOfTheNamedProcess) {
    HWND window = CreateWindowExA(0, "STATIC", "instance", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    HelloRecord hello{};
    // Window handles have 32 significant bits, so the record's 32-bit field holds one without
    // loss.
    hello.window = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window));
    hello.processId = GetCurrentProcessId();
    EXPECT_EQ(InstanceWindow(hello), window);
    // The window still exists, but the hello now names another process, so it is not accepted.
    hello.processId += 4;
    EXPECT_EQ(InstanceWindow(hello), nullptr);
    hello.processId = GetCurrentProcessId();
    hello.window = 0;
    EXPECT_EQ(InstanceWindow(hello), nullptr);
    DestroyWindow(window);
}

}  // namespace
