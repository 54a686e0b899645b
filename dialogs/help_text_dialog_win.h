// THelpTextDialog: the help's own text for a topic, in a window of its own, for when no
// help file was found at start-up. The texts ship with the program (docs/help/, built into
// its resources as HELPTEXT resources named by their topic); the window also says that the
// help file is missing, for a user whose help file was moved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "window/dialog.h"

// The resource type of the shipped help texts.
inline constexpr const char* HelpTextResourceType = "HELPTEXT";

// The help's text for topic as the program carries it (lines ending in CR LF, for an edit
// control); none when it carries no text for that topic.
std::optional<std::string> ShippedHelpText(uint32_t topic);

class THelpTextDialog : public TDialog {
  public:
    // The dialog over parent (may be none) on the text, its first line the caption.
    THelpTextDialog(TWindow* parent, std::string text);

  protected:
    void SetupWindow() override;

  private:
    std::string text;
};

// Shows the shipped text of topic over owner until the user closes it. Returns false (and
// shows nothing) when the program carries no text for that topic.
bool ShowShippedHelp(HWND owner, uint32_t topic);
