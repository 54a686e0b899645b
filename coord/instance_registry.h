// TInstanceRegistry: one entry per Harvex process that said hello, newest first. A goodbye
// only marks its entry inactive; the entry keeps its place and comes back there with the
// process's next hello. The active entries are the numbered items of the "&Harvex" menu.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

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

    // Stores the hello (a new entry at the front, or over the process's entry in its
    // place). Returns the trace line for it: "New Hello: ..." for a process not seen before.
    std::string HandleHello(const HelloRecord& record);

    // The menu items of the active instances, in list order: "&1 Harvex: server", ...
    std::vector<InstanceMenuItem> MenuItems() const;

    // The entry behind instance item commandId, or none.
    const HelloRecord* InstanceForCommand(int commandId) const;

    std::size_t Size() const { return entries.size(); }

  private:
    std::deque<HelloRecord> entries;  // newest first
};
