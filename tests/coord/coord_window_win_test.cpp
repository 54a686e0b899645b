// The coordinator window in this process, inside a frame with the program's menu: here the
// test decides when a pass runs (a WM_TIMER it sends), and the menu can be read.
#include "coord/coord_window_win.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "coord/lookup_message_win.h"
#include "dialogs/dupe_prefs.h"
#include "dialogs/resource_ids.h"
#include "dupes/dupe_list.h"
#include "dupes/dupe_settings.h"
#include "tests/dialogs/modal_steps_win.h"
#include "tests/support/test_records.h"
#include "util/find_menu_popup_win.h"
#include "util/home_dir.h"
#include "window/frame_window.h"

namespace {

namespace fs = std::filesystem;

template <typename Record>
void Write(const char* slotName, const Record& record) {
    HANDLE slot = CreateFileA(slotName, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(slot, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(slot, &record, sizeof record, &written, nullptr);
    CloseHandle(slot);
}

class CoordWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        home = fs::temp_directory_path() / "coord_window_test";
        fs::remove_all(home);
        fs::create_directories(home);
        HomeDir = home.string();
        DupeLookupMsg = RegisterWindowMessageA(LookupMessageName);
        auto made = std::make_unique<TCoord>();
        coord = made.get();
        frame = std::make_unique<TFrameWindow>(CoordinatorTitle, std::move(made), true);
        frame->AssignMenu(IDM_MAIN);
        ASSERT_TRUE(frame->Create(SW_SHOWNORMAL));
        panel = coord->Handle();
    }
    void TearDown() override {
        frame.reset();
        fs::remove_all(home);
    }

    void Pass() const { SendMessageA(panel, WM_TIMER, 1, 0); }
    void TraceOn() const { SendMessageA(GetDlgItem(panel, IDC_TRACE_ON), BM_CLICK, 0, 0); }
    std::vector<std::string> TraceLines() const {
        std::vector<std::string> lines;
        LRESULT count = SendDlgItemMessageA(panel, IDC_TRACE_LOG, LB_GETCOUNT, 0, 0);
        for (LRESULT i = 0; i < count; ++i) {
            char text[1024] = {};
            SendDlgItemMessageA(panel, IDC_TRACE_LOG, LB_GETTEXT, static_cast<WPARAM>(i),
                                reinterpret_cast<LPARAM>(text));
            lines.push_back(text);
        }
        return lines;
    }
    std::vector<std::string> HarvexMenu() const {
        HMENU popup = FindMenuPopup(GetMenu(frame->Handle()), "&Harvex");
        std::vector<std::string> items;
        for (int i = 0; popup != nullptr && i < GetMenuItemCount(popup); ++i) {
            char text[256] = {};
            GetMenuStringA(popup, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
            items.push_back(std::to_string(GetMenuItemID(popup, i)) + " " + text);
        }
        return items;
    }

    fs::path home;
    std::unique_ptr<TFrameWindow> frame;
    TCoord* coord = nullptr;
    HWND panel = nullptr;
};

TEST_F(CoordWindowTest, APassServesRequestsThenHellosThenLogLines) {
    TraceOn();
    LogLineRecord line{};
    SetFieldText(line.text, "a log line");
    Write(LogsSlotName, line);
    Write(InfoSlotName, Hello(31, "news.a"));
    Write(DupeSlotName, Request(DupeOp::Add, ListKind::Subject, 11, "a request"));
    EXPECT_TRUE(TraceLines().empty());
    Pass();
    EXPECT_EQ(TraceLines(), (std::vector<std::string>{"Add Subject: a request",
                                                      "New Hello: Server = news.a, PID = 31",
                                                      "LOG: a log line"}));
}

TEST_F(CoordWindowTest, TheHarvexMenuFollowsHellosAndGoodbyes) {
    ASSERT_EQ(HarvexMenu(), (std::vector<std::string>{"104 &Launch new Harvex"}));
    Write(InfoSlotName, Hello(1, "news.a"));
    Write(InfoSlotName, Hello(2, "news.b"));
    Write(InfoSlotName, Hello(3, "news.c"));
    Pass();
    EXPECT_EQ(HarvexMenu(),
              (std::vector<std::string>{"104 &Launch new Harvex", "901 &1 Harvex: news.c",
                                        "902 &2 Harvex: news.b", "903 &3 Harvex: news.a"}));
    Write(InfoSlotName, Hello(2, "news.b", 0));
    Pass();
    EXPECT_EQ(HarvexMenu(),
              (std::vector<std::string>{"104 &Launch new Harvex", "901 &1 Harvex: news.c",
                                        "902 &2 Harvex: news.a"}));
    Write(InfoSlotName, Hello(2, "news.b"));
    Pass();
    EXPECT_EQ(HarvexMenu(),
              (std::vector<std::string>{"104 &Launch new Harvex", "901 &1 Harvex: news.c",
                                        "902 &2 Harvex: news.b", "903 &3 Harvex: news.a"}));
    EXPECT_EQ(TraceLines().back(), "Hello: Server = news.b, PID = 2");
}

TEST_F(CoordWindowTest, TheLookupAnswersFromThePassItRuns) {
    Write(DupeSlotName, Request(DupeOp::Add, ListKind::Subject, 11, "Known"));
    Write(DupeSlotName, Request(DupeOp::Test, ListKind::Subject, 12, "Known"));
    EXPECT_EQ(SendMessageA(panel, DupeLookupMsg, 0, 12), 1);
    Write(DupeSlotName, Request(DupeOp::Test, ListKind::Subject, 12, "Unknown"));
    EXPECT_EQ(SendMessageA(panel, DupeLookupMsg, 0, 12), 2);
    EXPECT_EQ(SendMessageA(panel, DupeLookupMsg, 0, 12), 0) << "nothing of 12 waits";
}

// The preferences as command 103 opens them; step acts in the dialog and closes it.
void RunPreferences(HWND panel, const std::function<void(HWND)>& step) {
    RunSoon([step] {
        HWND dialog = FindDialog("Dupe Checker Preferences");
        if (dialog == nullptr) {
            ADD_FAILURE() << "no preferences dialog";
            return;
        }
        step(dialog);
    });
    SendMessageA(panel, WM_COMMAND, MAKEWPARAM(CM_PREFERENCES, 0), 0);
}

void ClickSave(HWND dialog, int id, int closeWith) {
    SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
    Command(dialog, closeWith);
}

bool HasEntry(TDupeStringManager& list, const std::string& text) {
    for (DupeEntry* e = list.FirstEntry(); e != nullptr; e = TDupeStringManager::NextEntry(e)) {
        if (e->text == text) {
            return true;
        }
    }
    return false;
}

TEST_F(CoordWindowTest, AfterThePreferencesAListWhoseSaveSettingIsOnIsReadOnce) {
    const DupePrefs before = CurrentDupePrefs();
    ASSERT_EQ(cfg::dupe::save, 0);
    std::ofstream(home / "dupesubj.lst", std::ios::binary) << "5 first subject\r\n";
    std::ofstream(home / "dupefile.lst", std::ios::binary) << "3 first.rar\r\n";

    // Cancel changes no setting, and the lists are looked at all the same.
    RunPreferences(panel, [](HWND dialog) {
        cfg::dupe_file::save = 1;  // as though it had been on before
        ClickSave(dialog, IDC_PREF_SUBJECT_SAVE, IDCANCEL);
    });
    EXPECT_EQ(cfg::dupe::save, 0);
    EXPECT_FALSE(HasEntry(*SubjectList, "first subject"));
    EXPECT_TRUE(HasEntry(*FileList, "first.rar")) << "LoadLists runs after Cancel too";

    RunPreferences(panel, [](HWND dialog) { ClickSave(dialog, IDC_PREF_SUBJECT_SAVE, IDOK); });
    EXPECT_EQ(cfg::dupe::save, 1);
    EXPECT_TRUE(HasEntry(*SubjectList, "first subject"));

    // Off and on again in the same run: the file is not read a second time.
    std::ofstream(home / "dupesubj.lst", std::ios::binary) << "6 second subject\r\n";
    RunPreferences(panel, [](HWND dialog) { ClickSave(dialog, IDC_PREF_SUBJECT_SAVE, IDOK); });
    RunPreferences(panel, [](HWND dialog) { ClickSave(dialog, IDC_PREF_SUBJECT_SAVE, IDOK); });
    EXPECT_EQ(cfg::dupe::save, 1);
    EXPECT_FALSE(HasEntry(*SubjectList, "second subject"));

    StoreDupePrefs(before);
}

TEST_F(CoordWindowTest, TraceToleratesThePanelBeingGone) {
    DestroyWindow(panel);
    EXPECT_EQ(coord->Handle(), nullptr);
    coord->Trace("after the panel");
}

}  // namespace
