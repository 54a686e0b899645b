/*
 * Edits the sharing settings and can try a connection with the typed values before they are
 * stored. CmOk and CmTry both turn the controls into settings through PrefsFromFields and show its
 * problem, if there is one, in the result field. A try runs on a detached thread that shares a
 * TryState with the dialog; its posted TriedMessage brings the outcome back to EvTried on the
 * window's thread. While trying is set no second try starts, and EvTried clears it.
 */
#include "dialogs/share_dialog_win.h"

#include <mutex>
#include <thread>
#include <utility>

#include "dialogs/resource_ids.h"
#include "settings/share_settings.h"

// What a try's thread hands back. The thread outlives the dialog when the dialog closes
// first: it then finds window cleared and posts nothing.
struct TShareDialog::TryState {
    // Guards the three members below once the thread is running.
    std::mutex lock;
    HWND window = nullptr;
    // Set together with outcome under the lock, so that EvTried can tell a finished try from a
    // stray TriedMessage.
    bool done = false;
    std::string outcome;
};

namespace {

struct FieldLimit {
    int id;
    std::size_t chars;
};

// Five characters are enough for the highest port number, 65535.
constexpr FieldLimit Limits[] = {{IDC_SHARE_HOST, ShareHostChars},
                                 {IDC_SHARE_PORT, 5},
                                 {IDC_SHARE_USER, ShareUserChars},
                                 {IDC_SHARE_PASSWORD, SharePasswordChars},
                                 {IDC_SHARE_GROUP, ShareGroupChars},
                                 {IDC_SHARE_TLS_CA_FILE, ShareTlsPathChars},
                                 {IDC_SHARE_TLS_SERVER_NAME, ShareTlsNameChars},
                                 {IDC_SHARE_TLS_CLIENT_CERT, ShareTlsPathChars},
                                 {IDC_SHARE_TLS_CLIENT_PASSWORD, SharePasswordChars},
                                 {IDC_SHARE_SENTINELS, ShareSentinelsChars},
                                 {IDC_SHARE_MASTER_NAME, ShareMasterNameChars},
                                 {IDC_SHARE_SENTINEL_USER, ShareUserChars},
                                 {IDC_SHARE_SENTINEL_PASSWORD, SharePasswordChars}};

}  // namespace

TShareDialog::TShareDialog(TWindow* parent, ShareConnectionTry tryConnection, bool keyPhraseSet)
    : TDialog(parent, IDD_SHARING),
      tryConnection(std::move(tryConnection)),
      keyPhraseSet(keyPhraseSet) {
    OnCommand(IDOK, [this](int) { CmOk(); });
    OnCommand(IDC_SHARE_TRY, [this](int) { CmTry(); });
}

TShareDialog::~TShareDialog() {
    // trying is empty when no try was made or its outcome has been taken. Otherwise the wait for
    // the lock is short, since the thread holds it just to hand over its outcome and not during
    // the attempt.
    if (trying) {
        std::lock_guard<std::mutex> held(trying->lock);
        trying->window = nullptr;
    }
}

void TShareDialog::SetupWindow() {
    const SharePrefs prefs = CurrentSharePrefs();
    const ShareFields fields = FieldsFromPrefs(prefs);
    for (const FieldLimit& limit : Limits) {
        // The limit holds for what the user types or pastes; text set by the program, as below, is
        // not cut by it.
        SendDlgItemMessageA(hwnd, limit.id, EM_LIMITTEXT, limit.chars, 0);
    }
    CheckDlgButton(hwnd, IDC_SHARE_ENABLED, fields.enabled ? BST_CHECKED : BST_UNCHECKED);
    SetItemText(IDC_SHARE_HOST, fields.host);
    SetItemText(IDC_SHARE_PORT, fields.port);
    SetItemText(IDC_SHARE_USER, fields.user);
    SetItemText(IDC_SHARE_GROUP, fields.group);
    CheckDlgButton(hwnd, IDC_SHARE_TLS, fields.tls ? BST_CHECKED : BST_UNCHECKED);
    SetItemText(IDC_SHARE_TLS_CA_FILE, fields.tlsCaFile);
    SetItemText(IDC_SHARE_TLS_SERVER_NAME, fields.tlsServerName);
    SetItemText(IDC_SHARE_TLS_CLIENT_CERT, fields.tlsClientCert);
    SetItemText(IDC_SHARE_SENTINELS, fields.sentinels);
    SetItemText(IDC_SHARE_MASTER_NAME, fields.masterName);
    SetItemText(IDC_SHARE_SENTINEL_USER, fields.sentinelUser);
    // The password edits are left empty rather than filled from the settings; these hints stand
    // beside two of them instead.
    SetItemText(IDC_SHARE_PASSWORD_HINT, PasswordHint(prefs, keyPhraseSet));
    SetItemText(IDC_SHARE_SENTINEL_PASSWORD_HINT,
                SecretHint(!prefs.sentinelPassword.empty(), keyPhraseSet));
}

std::optional<LRESULT> TShareDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == TriedMessage) {
        EvTried();
        return 0;
    }
    return TDialog::WindowProc(msg, wParam, lParam);
}

// An untouched password edit comes back as an empty string, which does not tell whether a password
// is stored. That is why the callers pass CurrentSharePrefs along with these fields.
ShareFields TShareDialog::ControlValues() const {
    ShareFields f;
    f.enabled = IsDlgButtonChecked(hwnd, IDC_SHARE_ENABLED) == BST_CHECKED;
    f.host = ItemText(IDC_SHARE_HOST);
    f.port = ItemText(IDC_SHARE_PORT);
    f.user = ItemText(IDC_SHARE_USER);
    f.password = ItemText(IDC_SHARE_PASSWORD);
    f.group = ItemText(IDC_SHARE_GROUP);
    f.tls = IsDlgButtonChecked(hwnd, IDC_SHARE_TLS) == BST_CHECKED;
    f.tlsCaFile = ItemText(IDC_SHARE_TLS_CA_FILE);
    f.tlsServerName = ItemText(IDC_SHARE_TLS_SERVER_NAME);
    f.tlsClientCert = ItemText(IDC_SHARE_TLS_CLIENT_CERT);
    f.tlsClientCertPassword = ItemText(IDC_SHARE_TLS_CLIENT_PASSWORD);
    f.sentinels = ItemText(IDC_SHARE_SENTINELS);
    f.masterName = ItemText(IDC_SHARE_MASTER_NAME);
    f.sentinelUser = ItemText(IDC_SHARE_SENTINEL_USER);
    f.sentinelPassword = ItemText(IDC_SHARE_SENTINEL_PASSWORD);
    return f;
}

void TShareDialog::CmOk() {
    const ShareFormResult form = PrefsFromFields(ControlValues(), CurrentSharePrefs());
    if (form.problem) {
        // The dialog stays open with the typed values in place, and the settings are as they were.
        SetItemText(IDC_SHARE_RESULT, "Not stored: " + *form.problem + ".");
        return;
    }
    StoreSharePrefs(form.prefs);
    CloseWindow(IDOK);
}

void TShareDialog::CmTry() {
    if (trying) {
        return;  // one try at a time
    }
    const ShareFormResult form = PrefsFromFields(ControlValues(), CurrentSharePrefs());
    if (form.problem) {
        SetItemText(IDC_SHARE_RESULT, "Cannot try: " + *form.problem + ".");
        return;
    }
    trying = std::make_shared<TryState>();
    // Set without the lock because the thread that shares the state has not started yet.
    trying->window = hwnd;
    EnableWindow(Item(IDC_SHARE_TRY), FALSE);
    SetItemText(IDC_SHARE_RESULT,
                "Trying " + form.prefs.host + ":" + std::to_string(form.prefs.port) + "...");
    // The thread gets its own copies of the callback and the settings and a share in the state,
    // but not this: the dialog may be gone before the attempt returns.
    std::thread([state = trying, attempt = tryConnection, prefs = form.prefs] {
        std::string outcome = attempt(prefs);
        std::lock_guard<std::mutex> held(state->lock);
        state->outcome = std::move(outcome);
        state->done = true;
        // Checked and posted under one hold of the lock, so the destructor cannot clear window
        // between the two. PostMessageA does not wait for the window to handle the message, so the
        // dialog's thread is not needed here.
        if (state->window != nullptr) {
            PostMessageA(state->window, TriedMessage, 0, 0);
        }
    }).detach();
}

void TShareDialog::EvTried() {
    if (!trying) {
        return;
    }
    std::string outcome;
    {
        // The inner block releases the lock before trying.reset(). The thread may have let go of
        // its share by then, and the reset would destroy the mutex while it was still held.
        std::lock_guard<std::mutex> held(trying->lock);
        if (!trying->done) {
            return;  // not the try's own message
        }
        outcome = trying->outcome;
        trying->window = nullptr;
    }
    // From here on CmTry accepts a new try, which gets a fresh TryState.
    trying.reset();
    SetItemText(IDC_SHARE_RESULT, outcome);
    EnableWindow(Item(IDC_SHARE_TRY), TRUE);
}
