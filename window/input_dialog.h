// TInputDialog: a modal prompt for one line of text, with a caption, a prompt above the
// edit field, and OK and Cancel. Its template is built in memory, so a program needs no
// resource for it.
#pragma once

#include <string>

#include "window/dialog.h"

class TInputDialog : public TDialog {
  public:
    // A prompt owned by parent (may be none); the edit field starts with initialText and
    // takes at most maxChars characters.
    TInputDialog(TWindow* parent, const std::string& caption, const std::string& prompt,
                 std::string initialText, int maxChars);

    // After Execute() answered IDOK: the text the user entered; otherwise the initial text.
    const std::string& Text() const { return text; }

    // Control ids of the template, for those who drive the dialog.
    static constexpr int PromptId = 100;
    static constexpr int EditId = 101;

  protected:
    void SetupWindow() override;
    bool CanClose() override;

  private:
    std::string text;
    int maxChars;
};
