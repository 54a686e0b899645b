// TCoord: the coordinator window, the client panel of the main frame. It holds the server
// ends of the three mailslots and runs the coordinator's serving (TCoordService) over them:
// a pass on every tick of a 100 ms timer (the tick also draws the request counters) and
// the lookup message. It shows the trace log, the counters, the notices and the instance
// menu.
// Construction loads the settings and the lists. The close, once its question is answered
// Yes, serves what still waits and saves the settings, then the lists; when a file cannot
// be written it asks whether to close anyway, and No keeps the coordinator running with
// everything in memory. Destruction closes the log. The panel follows the size of its
// frame: the trace log takes what it grows by, and keeps its newest line in view unless
// the user scrolled it back; it scrolls across to the end of its longest line.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "coord/coord_host.h"
#include "coord/coord_service.h"
#include "coord/coord_sharing.h"
#include "coord/mailslot_reader.h"
#include "coord/mailslot_win.h"
#include "dialogs/dupe_list_dialog_win.h"
#include "dupes/string_manager.h"
#include "window/control_layout.h"
#include "window/dialog.h"

class TCoord final : public TDialog, private CoordHost, private MailslotReader {
  public:
    // Takes the mailslots (made here unless given), creates the string table and the
    // lists, loads the settings and the lists whose save setting is on. The panel window
    // is made later by its frame.
    explicit TCoord(std::unique_ptr<TCoordSlots> mailslots = std::make_unique<TCoordSlots>());
    // Closes the log; when the close did not save (the window was never made, say), first
    // serves what still waits and saves the settings and the lists.
    ~TCoord() override;

    // Asks "Are you sure you wish to close Harvex Coordinator ?"; on Yes, SaveForClose.
    // True when the coordinator may close.
    bool CanClose() override;
    // The timer's pass, the lookup message, then the command table.
    std::optional<LRESULT> WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Appends a line to the trace log, keeping its newest MaxTraceLines lines. Lines traced
    // before the panel exists (while the lists load) are kept and shown once it does;
    // nothing is kept once the panel is gone.
    void Trace(const std::string& line) override;

    static constexpr int MaxTraceLines = 200;

  protected:
    void SetupWindow() override;

  private:
    // CoordHost
    void ShowCounters(const RequestCounters& counters) override;
    void ShowNotice(NoticeKind kind, const std::string& text) override;
    bool TraceOn() const override { return traceOn; }
    void ShowInstanceMenu(const std::vector<InstanceMenuItem>& items) override;
    bool ProcessExists(uint32_t processId) const override;
    void AnswerWaitingLookups() override;
    void PassAgain() override;
    // MailslotReader
    bool Holds(Slot slot) const override { return mailslots->For(slot).IsValid(); }
    std::optional<std::size_t> Read(Slot slot, uint8_t* buffer, std::size_t capacity) override;

    // Serves what still waits (TCoordService::ServeWaiting) and saves the settings and the
    // lists. When a file could not be written, asks whether to close anyway: false on No;
    // on Yes, what was served while it asked is saved to the lists that can be written.
    bool SaveForClose();
    // Keeps the frame's place (not maximised) and whether it is maximised for the settings.
    void RememberWindowPlace() const;
    // Saves the settings, then the lists whose save setting is on; returns the failures.
    std::vector<FileError> SaveSettingsAndLists();
    // The end of the close, once the window went (coord_close_win.cpp says the whole close).
    void FinishClose();
    void EvTimer();
    // The pass that PassAgain asked for.
    void EvPassAgain();
    // One pass of the service, with the trace log drawn once at its end.
    void RunPass();
    LRESULT EvDupeLookup(WPARAM wParam, LPARAM lParam);
    void CmSelectInstance(int commandId);
    // The list viewer on FileList or SubjectList, run modally.
    void CmDupeFileList();
    void CmDupeSubjectList();
    // What the viewer on list reaches of sharing.
    ViewerReach ViewerReachOf(ListKind list);
    // Starts harvex.exe of the home; says in a message box why when it cannot.
    void CmLaunchHarvex();
    // A menu of the frame opens: the "Harvex" menu leaves out the instances that ended.
    void EvInitMenuPopup(HMENU popup);
    // The preferences dialog, then the lists whose save setting is on and not yet loaded.
    void CmPreferences();
    // The sharing dialog, then its settings applied on OK.
    void CmSharing();
    // The machines of the sharing group, refreshed while open.
    void CmMachines();
    // What each list did since start and today, refreshed while open.
    void CmStatistics();
    // At midnight (the local date moved on): the day's statistics go to the daily log,
    // and the day's counts start again.
    void TurnStatisticsDay();
    // The statistics' lines into the daily log, once anything was counted.
    void LogStatistics();
    // Starts, changes or stops sharing as the [share] settings say.
    void ApplySharing();
    // The sharing worker's wake (on its thread): posts the message that applies what it read.
    void WakeForSharing();
    // Writes the non-empty notices, one a line in kind order, into the notice area.
    void DrawNotices();
    // Draws the pending counters whose statics show other values.
    void DrawCounters();
    // Writes value into the counter static id unless it already shows it.
    void ShowCounter(int id, int32_t value, int32_t& shownValue);
    // Lets the trace log scroll across as far as line reaches (the longest line so far, in
    // characters, is measured; shorter ones are taken to fit).
    void WidenTraceLog(const std::string& line);
    // Whether the trace log shows its last line (or has none).
    bool NewestTraceLineInView() const;
    // Scrolls the trace log so that its last line shows.
    void ShowNewestTraceLine() const;
    // Starts a timer of the window's; a failure is traced and shown with its reason.
    bool StartTimer(UINT_PTR id, UINT periodMs, const char* what);
    // Places the controls for the panel's size, the trace log's newest line kept in view.
    void EvSize();

    std::unique_ptr<TCoordSlots> mailslots;
    TStringManager strings;
    TCoordService service;
    bool traceOn = false;
    // The counters the service last asked to show, and what the four statics show. Drawing
    // a static costs more than serving several requests, so the statics are drawn on the
    // timer's tick, not on the request that changed them, and only those that changed.
    RequestCounters pendingCounters;
    RequestCounters shownCounters;
    // The notice line of each kind; the panel shows the non-empty ones in kind order.
    std::array<std::string, NoticeKinds> notices;
    TControlLayout layout;
    bool savedForClose = false;           // the close has saved, and the coordinator may end
    bool traceAdded = false;              // lines were added to the trace log since it was drawn
    bool panelMade = false;               // SetupWindow ran: the trace log exists or existed
    std::vector<std::string> earlyTrace;  // traced before the panel existed
    bool traceFollows = true;             // the trace log scrolls to each new line
    bool passAsked = false;               // a pass that PassAgain asked for is on its way
    std::size_t traceLongest = 0;         // characters of the longest trace line measured
    std::string statisticsDay;            // the local date the day's statistics are of
    int64_t tickWorkAt = 0;               // performance counter when the counters were last drawn
    int64_t lookupsLetInAt = 0;           // performance counter at the last AnswerWaitingLookups
    // The window the sharing worker posts to: set once the panel exists.
    std::atomic<HWND> sharingWindow{nullptr};
    TCoordSharing sharing;
};
