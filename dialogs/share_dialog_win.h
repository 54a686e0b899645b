// TShareDialog: the sharing settings ("Dupe Checker" -> "Sharing"): whether the lists are
// shared, the Redis server's host and port, the user, the password (masked, never filled
// in) and the group, and a button that tries the connection with what the fields say, on
// a thread of its own, so that the coordinator goes on serving meanwhile. OK stores the
// settings when they can be used (otherwise it says why and stays open); Cancel, Escape
// and the close box change nothing. The caller applies the stored settings after OK.
#pragma once

#include <memory>
#include <string>

#include "dialogs/share_form.h"
#include "window/dialog.h"

class TShareDialog : public TDialog {
  public:
    // tryConnection runs on another thread and must use nothing but its argument.
    TShareDialog(TWindow* parent, ShareConnectionTry tryConnection, bool keyPhraseSet);
    ~TShareDialog() override;

    std::optional<LRESULT> WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // The message that carries a try's outcome back to the dialog.
    static constexpr UINT TriedMessage = WM_APP + 20;

  protected:
    void SetupWindow() override;

  private:
    struct TryState;

    void CmOk();
    void CmTry();
    void EvTried();
    ShareFields ControlValues() const;

    ShareConnectionTry tryConnection;
    bool keyPhraseSet;
    std::shared_ptr<TryState> trying;  // the try under way, shared with its thread
};
