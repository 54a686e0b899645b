// THelpErrorDialog: a message with a caption and a help topic, on dialog 44 (the text in
// static 4091, OK, and Help for the topic). ShowHelpError runs one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dialogs/help_dialog_win.h"

class THelpErrorDialog : public THelpDialog {
  public:
    // The message and caption are cut to MaxTextChars characters each.
    THelpErrorDialog(TWindow* parent, uint32_t helpContext, std::string_view messageText,
                     std::string_view caption);

    const std::string& MessageText() const { return messageText; }
    const std::string& Caption() const { return caption; }

    static constexpr std::size_t MaxTextChars = 255;

  protected:
    void SetupWindow() override;

  private:
    std::string messageText;
    std::string caption;
};

// Shows text under caption over parent, with Help opening helpContext, until the user
// closes it.
void ShowHelpError(TWindow* parent, std::string_view text, std::string_view caption,
                   uint32_t helpContext);
