// The coordinator's close, in the order it happens:
// 1. CanClose: the user is asked "Are you sure you wish to close Harvex Coordinator ?".
// 2. SaveForClose: what reached the slots before the close is served (bounded, see
//    TCoordService::ServeWaiting), then the window's place, the settings and the lists
//    whose save setting is on are written; a file that could not be written is named with
//    its reason and the user asked whether to close anyway (No keeps everything in memory).
// 3. The window goes; FinishClose, from the destructor: an end without the saves above
//    (the window was never made) saves now, then sharing stops (its threads are
//    interrupted and end within milliseconds; the close never waits longer than
//    SharingStopBound on them), the day's statistics reach the log, and the log closes.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include "coord/close_question.h"
#include "coord/coord_window_win.h"
#include "settings/settings_file.h"
#include "settings/window_place.h"
#include "util/file_error.h"

namespace {

// How long the close waits for sharing to stop.
constexpr std::chrono::seconds SharingStopBound{20};

// Runs step; when it has not returned after bound, says so on standard error and ends the
// process at once (what was written stays written).
void RunOrEndAfter(std::chrono::seconds bound, const std::function<void()>& step) {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    std::thread watch([&] {
        std::unique_lock hold(lock);
        if (!ended.wait_for(hold, bound, [&] { return done; })) {
            std::fprintf(stderr,
                         "Harvex Coordinator: sharing did not stop within %lld s of the close; "
                         "ending without it\n",
                         static_cast<long long>(bound.count()));
            std::fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 0);
        }
    });
    step();
    {
        std::lock_guard hold(lock);
        done = true;
    }
    ended.notify_all();
    watch.join();
}

}  // namespace

bool TCoord::CanClose() {
    if (MessageBoxA(hwnd, "Are you sure you wish to close Harvex Coordinator ?", "Confirm",
                    MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return false;
    }
    return SaveForClose();
}

bool TCoord::SaveForClose() {
    // Whatever reached the slots before the close is served, as a pass would.
    service.ServeWaiting();
    const std::vector<FileError> failed = SaveSettingsAndLists();
    if (failed.empty()) {
        savedForClose = true;
        return true;
    }
    const uint64_t servedAtSave = service.Requests().Served();
    if (MessageBoxA(hwnd, UnsavedFilesQuestion(failed).c_str(), UnsavedFilesCaption,
                    MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
        Trace("The close was called off: the lists and settings stay in memory");
        return false;
    }
    // The requests served while the question was shown reach the files that can be written.
    service.ServeWaiting();
    if (service.Requests().Served() != servedAtSave) {
        service.Requests().SaveLists();
    }
    savedForClose = true;
    return true;
}

void TCoord::RememberWindowPlace() const {
    HWND frame = hwnd != nullptr ? GetParent(hwnd) : nullptr;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (frame == nullptr || !GetWindowPlacement(frame, &placement)) {
        return;
    }
    const RECT& r = placement.rcNormalPosition;
    cfg::window::place = WindowPlace{true, PlaceRect{r.left, r.top, r.right, r.bottom},
                                     placement.showCmd == SW_SHOWMAXIMIZED};
}

std::vector<FileError> TCoord::SaveSettingsAndLists() {
    RememberWindowPlace();
    std::vector<FileError> failed;
    if (std::optional<FileError> settings = SaveSettings()) {
        Trace("Could not save the settings to " + Describe(*settings));
        failed.push_back(std::move(*settings));
    }
    for (FileError& list : service.Requests().SaveLists()) {
        failed.push_back(std::move(list));
    }
    return failed;
}

void TCoord::FinishClose() {
    // Ended without the close's saves (its window was never made, say): what reached the
    // slots is served and everything saved now, with nobody left to ask.
    if (!savedForClose) {
        service.ServeWaiting();
        SaveSettingsAndLists();
    }
    // What this machine published goes out with the outbox, at the next start at the latest.
    // The sharing threads are told to stop and end within milliseconds; should one never
    // return from the system (a close once hung for minutes there, its window gone), the
    // coordinator ends all the same, with the outbox as the last pass wrote it.
    RunOrEndAfter(SharingStopBound, [this] { sharing.Stop(); });
    LogStatistics();
    service.Log().Close();
}
