// TDupePrefDialog: the duplicate checker preferences (dialog 17). It shows the duplicate
// settings of both lists; OK stores them and applies them to the lists at once, Cancel
// (or Escape, or the close box) changes nothing. It writes no file: the settings are
// saved when the coordinator closes. F1 opens its help topic.
//
// OK refuses an "Items to keep" count that is not a whole number of at least 1: it says
// why and puts the focus on the field. A new count that would drop entries from a list
// at its next request is asked about first (how many of the oldest would go); No leaves
// everything as it was and the dialog open.
#pragma once

#include <cstdint>
#include <optional>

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
    // Stores what the controls show and applies it (StoreDupePrefs), then closes with OK;
    // or, when a count is refused or a drop is not confirmed, leaves everything as it was.
    void CmOk();
    // What the controls show; none, after saying why, when a count field is refused.
    std::optional<DupePrefs> ControlValues();
    // True when the new counts drop no entry at the lists' next requests, or the user
    // agreed to the drops.
    bool DropsConfirmed(const DupePrefs& values);
    // Moves the focus to edit field id, its text selected.
    void FocusField(int id);
    bool IsChecked(int id) const;
};
