// TCoord: the coordinator window, the client panel of the main frame. It holds the server
// ends of the three mailslots and drains them on a 100 ms timer (requests, then hellos,
// then log lines; the tick also draws the request counters), serves the lookup message,
// keeps the trace log, the instance registry and its menu, and the daily log.
// Construction loads the settings and the lists; destruction saves the settings, then the
// lists, then closes the log.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "coord/instance_registry.h"
#include "coord/log_collector.h"
#include "coord/mailslot_win.h"
#include "coord/request_host.h"
#include "coord/request_service.h"
#include "dupes/string_manager.h"
#include "window/dialog.h"

class TCoord final : public TDialog, private RequestHost {
  public:
    // Creates the mailslots, the string table and the lists, loads the settings and the
    // lists whose save setting is on. The panel window is made later by its frame.
    TCoord();
    ~TCoord() override;

    // Asks "Are you sure you wish to close Harvex Coordinator ?"; true on Yes.
    bool CanClose() override;
    // The timer's pass, the lookup message, then the command table.
    std::optional<LRESULT> WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Appends a line to the trace log, keeping its newest MaxTraceLines lines. Does nothing
    // once the panel is gone.
    void Trace(const std::string& line) override;

    static constexpr int MaxTraceLines = 200;

  protected:
    void SetupWindow() override;

  private:
    // RequestHost
    void ShowCounters(const RequestCounters& counters) override;
    bool TraceOn() const override { return traceOn; }
    bool HasRequestSlot() const override { return dupeSlot.IsValid(); }
    bool ServeNextRequest() override;
    void ServiceMailslots() override;

    void EvTimer();
    LRESULT EvDupeLookup(WPARAM wParam, LPARAM lParam);
    void HandleHello(const HelloRecord& record);
    void RebuildInstanceMenu();
    void CmSelectInstance(int commandId);
    void CmLaunchHarvex();
    // The preferences dialog, then the lists whose save setting is on and not yet loaded.
    void CmPreferences();
    void HandleLogLine(const LogLineRecord& record);
    // Draws the pending counters whose statics show other values.
    void DrawCounters();
    // Writes value into the counter static id unless it already shows it.
    void ShowCounter(int id, int32_t value, int32_t& shownValue);

    TMailslot dupeSlot;
    TMailslot infoSlot;
    TMailslot logSlot;
    TStringManager strings;
    TRequestService service;
    TInstanceRegistry instances;
    TLogCollector log;
    bool traceOn = false;
    // The counters the service last asked to show, and what the four statics show. Drawing
    // a static costs more than serving several requests, so the statics are drawn on the
    // timer's tick, not on the request that changed them, and only those that changed.
    RequestCounters pendingCounters;
    RequestCounters shownCounters;
    std::size_t droppedMessages = 0;  // mailslot messages not of their record's size
};
