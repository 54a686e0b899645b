// TInstanceRegistry: one entry per Harvex process that said hello, newest first. A goodbye
// only marks its entry inactive; the entry keeps its place and comes back there with the
// process's next hello. The active entries are the numbered items of the "&Harvex" menu.
// Hellos can name any process id, so the registry is bounded: once it has grown past its
// sweep mark the entries of processes that no longer exist go, and at MaxInstances the
// entry heard from longest ago makes room for a new one.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "coord/process_sweep.h"
#include "protocol/records.h"

struct InstanceMenuItem {
    int commandId;
    std::string text;
};

class TInstanceRegistry {
  public:
    // Command ids of the instance items; no other menu item may use them. Only the first
    // MaxMenuInstances active instances get an item, so the ids never leave this range.
    static constexpr int FirstCommand = 901;
    static constexpr int LastCommand = 999;
    static constexpr int MaxMenuInstances = LastCommand - FirstCommand + 1;
    static constexpr std::size_t MaxInstances = 256;

    // Stores the hello (a new entry at the front, or over the process's entry in its
    // place). Returns the trace line for it: "New Hello: ..." for a process not seen before.
    std::string HandleHello(const HelloRecord& record);

    // The menu items of the active instances, in list order: "&1 Harvex: server", ...
    std::vector<InstanceMenuItem> MenuItems() const;

    // The entry behind instance item commandId, or none.
    const HelloRecord* InstanceForCommand(int commandId) const;

    // Drops the entries of processes for which gone(processId) holds, when the registry
    // has grown past its sweep mark. Returns whether any went.
    template <typename Gone>
    bool SweepGoneProcesses(Gone gone) {
        return sweep.DropGoneIfDue(
            entries, [](const Entry& e) { return e.record.processId; }, gone);
    }

    // Drops the entries of every process for which gone(processId) holds, whatever the
    // sweep mark (the menu is opening). Returns whether an active entry went.
    template <typename Gone>
    bool DropGoneProcesses(Gone gone) {
        bool activeWent = false;
        for (auto entry = entries.begin(); entry != entries.end();) {
            if (gone(entry->record.processId)) {
                activeWent = activeWent || entry->record.connected != 0;
                entry = entries.erase(entry);
            } else {
                ++entry;
            }
        }
        return activeWent;
    }

    std::size_t Size() const { return entries.size(); }

  private:
    struct Entry {
        HelloRecord record;
        uint64_t heard;  // orders the entries by their last hello
    };
    std::deque<Entry> entries;  // newest first
    ProcessSweep sweep;
    uint64_t heard = 0;
};
