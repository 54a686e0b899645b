// The list viewer on a long list under Wine: the time from opening the viewer until it
// shows, filled, and from answering Yes to a Delete until it shows again, refilled. Each
// span runs from the step that starts it to the next timer tick of the dialog's loop once
// it is idle, so it includes painting the rows (and up to one tick of 15 ms).
//
// usage: harvex_viewer_bench [ENTRIES [ROUNDS]]   (defaults 100000 and 3)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/wine/bench_clock_win.h"
#include "dialogs/dupe_list_dialog_win.h"
#include "dialogs/resource_ids.h"
#include "tests/support/modal_script_win.h"

namespace {

constexpr double TargetSeconds = 1.0;

struct Round {
    double openSeconds = 0;
    double deleteSeconds = 0;
    bool done = false;
};

// A subject as the instances send them, distinct for each i.
std::string Subject(int i) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "Some.Group.Post.%06d [%02d/50] - \"file%06d.part%02d.rar\" yEnc",
                  (i * 7919) % 1000003, i % 50 + 1, i, i % 37);
    return text;
}

Round RunRound(int entries) {
    TStringManager strings(sizeof(StringNode), 10);
    CreateDupeLists(strings);
    TDupeStringManager& list = *SubjectList;
    list.SetSize(entries * 2);
    for (int i = 0; i < entries; ++i) {
        std::string from = "poster" + std::to_string(i % 97) + "@example.com";
        list.AddText(Subject(i).c_str(), from.c_str(), 100 + i % 900);
    }

    Round round;
    int64_t opened = Now();
    int64_t answered = 0;
    TModalScript script;
    script
        .On("Dupe List Viewer",
            [&](HWND viewer) {
                round.openSeconds = Microseconds(Now() - opened) / 1e6;
                SendDlgItemMessageA(viewer, IDC_DUPE_ROWS, LB_SETCURSEL,
                                    static_cast<WPARAM>(entries / 2), 0);
                PostClick(viewer, IDC_DUPE_DELETE);
            })
        .On("Confirm",
            [&](HWND box) {
                answered = Now();
                PostClick(box, IDYES);
            })
        .On("Dupe List Viewer", [&](HWND viewer) {
            round.deleteSeconds = Microseconds(Now() - answered) / 1e6;
            round.done =
                SendDlgItemMessageA(viewer, IDC_DUPE_ROWS, LB_GETCOUNT, 0, 0) == entries - 1;
            PostClick(viewer, IDOK);
        });
    TDupeListDialog(nullptr, list).Execute();
    round.done = round.done && script.Done() && !script.TimedOut();
    return round;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int entries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<double> open;
    std::vector<double> refill;
    bool allDone = true;
    for (int r = 0; r < rounds; ++r) {
        Round round = RunRound(entries);
        allDone = allDone && round.done;
        open.push_back(round.openSeconds);
        refill.push_back(round.deleteSeconds);
        std::printf("round %d: open %.3f s, delete and refill %.3f s%s\n", r + 1, round.openSeconds,
                    round.deleteSeconds, round.done ? "" : " (FAILED)");
    }
    auto report = [&](const char* what, const std::vector<double>& seconds) {
        double median = Median(seconds);
        double worst = *std::max_element(seconds.begin(), seconds.end());
        std::printf("%-28s %7d entries: median %.3f s, worst %.3f s, target %.1f s: %s\n", what,
                    entries, median, worst, TargetSeconds,
                    worst <= TargetSeconds ? "met" : "MISSED");
    };
    report("viewer open", open);
    report("viewer delete and refill", refill);
    return allDone ? 0 : 1;
}
