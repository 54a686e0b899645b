/*
 * Swaps the help viewer call and the help file path for the test's own while a HelpRecorder lives,
 * and collects the requests in one log.
 */
#include "tests/dialogs/help_recorder_win.h"

#include "util/help_file.h"

namespace {

// Outside the class, since the viewer's call carries no pointer to a recorder.
std::vector<HelpRequest> requests;

BOOL WINAPI RecordRequest(HWND window, LPCSTR file, UINT command, ULONG_PTR data) {
    requests.push_back(HelpRequest{window, file != nullptr ? file : "", command, data});
    return TRUE;
}

}  // namespace

HelpRecorder::HelpRecorder(std::optional<std::string> helpFile)
    : savedCall(CallHelpViewer), savedPath(HelpFilePath) {
    requests.clear();
    CallHelpViewer = RecordRequest;
    HelpFilePath = std::move(helpFile);
}

HelpRecorder::~HelpRecorder() {
    CallHelpViewer = savedCall;
    HelpFilePath = savedPath;
}

const std::vector<HelpRequest>& HelpRecorder::Requests() const {
    return requests;
}
