// The sharing dialog in this process: what it shows (never the password), OK storing what
// can be used and refusing what cannot, Cancel changing nothing, and the try of the
// connection running off the window's thread while the dialog goes on answering.
#include "dialogs/share_dialog_win.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "dialogs/resource_ids.h"
#include "settings/share_settings.h"
#include "tests/support/modal_steps_win.h"
#include "tests/support/wait_until_win.h"

namespace {

// The sharing settings are process-wide, so each test starts from the same known ones and
// afterwards puts back what it found. A test passes Run the steps to take inside the dialog's
// modal loop, then checks the returned result and the stored settings.
class ShareDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Copied before the store below overwrites the settings; TearDown needs all four values.
        saved = CurrentSharePrefs();
        savedWritten = cfg::share::written;
        savedStored = cfg::share::storedPassword;
        savedCertStored = cfg::share::storedCertPassword;
        SharePrefs prefs;
        prefs.host = "redis.lan";
        prefs.port = 6380;
        prefs.user = "coord";
        prefs.password = "old secret";
        prefs.group = "office";
        StoreSharePrefs(prefs);
        // Cleared after the store, so a true value at the end of a test was set after this point.
        cfg::share::written = false;
    }
    void TearDown() override {
        StoreSharePrefs(saved);
        // The flags go back after the store, so they end as they were found whatever the store
        // does to them.
        cfg::share::written = savedWritten;
        cfg::share::storedPassword = savedStored;
        cfg::share::storedCertPassword = savedCertStored;
    }

    // Runs the dialog; inside its loop, once it shows, step gets its window.
    INT_PTR Run(std::function<void(HWND)> step, ShareConnectionTry tryConnection = {}) {
        // An empty function means that the test does not press the try button; the dialog still
        // gets one it can call.
        if (!tryConnection) {
            tryConnection = [](const SharePrefs&) { return std::string("not tried"); };
        }
        TShareDialog dialog(nullptr, tryConnection, true);
        // Arranged before Execute, which does not return until the dialog closes. The step
        // therefore has to end the dialog itself, with IDOK or IDCANCEL, or the test hangs.
        WhenShown("Sharing", [&dialog, step](HWND) { step(dialog.Handle()); });
        return dialog.Execute();
    }
    static std::string Text(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }
    static void Set(HWND dialog, int id, const char* text) { SetDlgItemTextA(dialog, id, text); }

    SharePrefs saved;
    bool savedWritten = false;
    StoredPassword savedStored = StoredPassword::None;
    StoredPassword savedCertStored = StoredPassword::None;
};

}  // namespace

TEST_F(ShareDialogTest, ItShowsTheSettingsButNotThePasswordAndCancelChangesNothing) {
    INT_PTR result = Run([&](HWND dialog) {
        EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_SHARE_ENABLED), BST_UNCHECKED);
        EXPECT_EQ(Text(dialog, IDC_SHARE_HOST), "redis.lan");
        EXPECT_EQ(Text(dialog, IDC_SHARE_PORT), "6380");
        EXPECT_EQ(Text(dialog, IDC_SHARE_USER), "coord");
        // A password is stored ("old secret"), yet the field is empty; the hint tells the user
        // what leaving it so means.
        EXPECT_EQ(Text(dialog, IDC_SHARE_PASSWORD), "");
        EXPECT_EQ(Text(dialog, IDC_SHARE_GROUP), "office");
        EXPECT_NE(Text(dialog, IDC_SHARE_PASSWORD_HINT).find("leave empty"), std::string::npos);
        EXPECT_NE(GetWindowLongA(GetDlgItem(dialog, IDC_SHARE_PASSWORD), GWL_STYLE) & ES_PASSWORD,
                  0);
        // An edit for Cancel to drop: the host must still be redis.lan afterwards.
        Set(dialog, IDC_SHARE_HOST, "changed");
        Command(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_EQ(cfg::share::host, "redis.lan");
    EXPECT_FALSE(cfg::share::written);
}

TEST_F(ShareDialogTest, OkStoresWhatCanBeUsedAndRefusesWhatCannot) {
    INT_PTR result = Run([&](HWND dialog) {
        // BM_CLICK toggles the box as a mouse click would, here from clear to ticked.
        SendMessageA(GetDlgItem(dialog, IDC_SHARE_ENABLED), BM_CLICK, 0, 0);
        // Above 65535, the highest TCP port, so this OK must be refused with a message and the
        // dialog must stay open.
        Set(dialog, IDC_SHARE_PORT, "70000");
        Command(dialog, IDOK);
        EXPECT_NE(Text(dialog, IDC_SHARE_RESULT).find("port"), std::string::npos);
        EXPECT_TRUE(IsWindowVisible(dialog));
        // Corrected in the same dialog; the tick set before the refused OK still counts for the
        // second one.
        Set(dialog, IDC_SHARE_PORT, "6390");
        Set(dialog, IDC_SHARE_PASSWORD, "new secret");
        Set(dialog, IDC_SHARE_GROUP, "lab-2");
        EXPECT_NE(GetWindowLongA(GetDlgItem(dialog, IDC_SHARE_TLS_CLIENT_PASSWORD), GWL_STYLE) &
                      ES_PASSWORD,
                  0);
        SendMessageA(GetDlgItem(dialog, IDC_SHARE_TLS), BM_CLICK, 0, 0);
        Set(dialog, IDC_SHARE_TLS_CA_FILE, "C:\\certs\\office-ca.pem");
        Set(dialog, IDC_SHARE_TLS_SERVER_NAME, "redis.office.lan");
        Set(dialog, IDC_SHARE_TLS_CLIENT_CERT, "C:\\certs\\coord.pfx");
        Set(dialog, IDC_SHARE_TLS_CLIENT_PASSWORD, "pfx secret");
        Command(dialog, IDOK);
    });
    EXPECT_EQ(result, IDOK);
    const SharePrefs now = CurrentSharePrefs();
    EXPECT_TRUE(now.enabled);
    EXPECT_EQ(now.port, 6390);
    EXPECT_EQ(now.password, "new secret");
    EXPECT_EQ(now.group, "lab-2");
    EXPECT_TRUE(now.tls);
    EXPECT_EQ(now.tlsCaFile, "C:\\certs\\office-ca.pem");
    EXPECT_EQ(now.tlsServerName, "redis.office.lan");
    EXPECT_EQ(now.tlsClientCert, "C:\\certs\\coord.pfx");
    EXPECT_EQ(now.tlsClientCertPassword, "pfx secret");
    EXPECT_TRUE(cfg::share::written);
}

TEST_F(ShareDialogTest, TheTryRunsOffTheWindowThreadAndShowsItsOutcome) {
    // Atomic because the window's thread and the try's thread both use them while the try runs.
    std::atomic<bool> release{false};
    std::atomic<DWORD> triedOn{0};
    SharePrefs tried;
    auto slowTry = [&](const SharePrefs& prefs) {
        triedOn = GetCurrentThreadId();
        tried = prefs;
        // Holds the try open so that the checks after the click meet it still running. On the
        // window's thread this loop would never end, since release is set only after the click
        // returns.
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::string("Connected: the server answered");
    };
    // Run shows the dialog on the calling thread, so this is the window's thread.
    const DWORD windowThread = GetCurrentThreadId();
    Run(
        [&](HWND dialog) {
            // Typed but not stored: the try has to take the form's values, not the saved password.
            Set(dialog, IDC_SHARE_PASSWORD, "typed");
            SendMessageA(GetDlgItem(dialog, IDC_SHARE_TRY), BM_CLICK, 0, 0);
            // The dialog answers while the try waits: the window thread is free.
            EXPECT_NE(Text(dialog, IDC_SHARE_RESULT).find("Trying redis.lan:6380"),
                      std::string::npos);
            // Disabled while a try runs, so a second one cannot be started by clicking.
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, IDC_SHARE_TRY)));
            release = true;
            // The outcome comes from another thread at no fixed moment, so the text is polled for.
            EXPECT_TRUE(WaitUntil([&] {
                return Text(dialog, IDC_SHARE_RESULT) == "Connected: the server answered";
            }));
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDC_SHARE_TRY)));
            Command(dialog, IDCANCEL);
        },
        slowTry);
    EXPECT_NE(triedOn.load(), windowThread);
    EXPECT_EQ(tried.password, "typed");
    EXPECT_EQ(tried.host, "redis.lan");
    EXPECT_EQ(cfg::share::password, "old secret");  // a try stores nothing
}
