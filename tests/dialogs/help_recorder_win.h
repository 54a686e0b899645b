// Stands in for the system help viewer in this process: records each request that a
// help-aware dialog hands on, and sets the help file that start-up would have found.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "dialogs/help_dialog_win.h"

struct HelpRequest {
    HWND window;
    std::string file;
    UINT command;
    ULONG_PTR data;
};

class HelpRecorder {
  public:
    // Puts the recorder in the help viewer's place, with helpFile as the help file found
    // at start-up (none: no help file).
    explicit HelpRecorder(std::optional<std::string> helpFile);
    // Puts the help viewer and the help file back.
    ~HelpRecorder();
    HelpRecorder(const HelpRecorder&) = delete;
    HelpRecorder& operator=(const HelpRecorder&) = delete;

    const std::vector<HelpRequest>& Requests() const;

  private:
    HelpViewerCall savedCall;
    std::optional<std::string> savedPath;
};
