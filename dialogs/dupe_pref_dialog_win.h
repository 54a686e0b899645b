// TDupePrefDialog: the duplicate checker preferences (dialog 17). It shows the duplicate
// settings of both lists; OK stores them and applies them to the lists at once, Cancel
// (or Escape, or the close box) changes nothing. It writes no file: the settings are
// saved when the coordinator closes. F1 opens its help topic.
#pragma once

#include <cstdint>

#include "dialogs/dupe_prefs.h"
#include "dialogs/help_dialog_win.h"

// The help topic of the preferences.
inline constexpr uint32_t PreferencesHelpContext = 111;

class TDupePrefDialog : public THelpDialog {
  public:
    TDupePrefDialog(TWindow* parent, uint32_t helpContext);

  protected:
    // Fills the check boxes and the two counts from the settings.
    void SetupWindow() override;

  private:
    // Stores what the controls show and applies it (StoreDupePrefs), then closes with OK.
    void CmOk();
    DupePrefs ControlValues() const;
    bool IsChecked(int id) const;
};
