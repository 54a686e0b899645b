/*
 * Keeps one entry per process id, holding its latest hello, and numbers the connected ones from
 * the front for the menu. A chosen command is resolved by the same count over the entries as they
 * then stand, so the menu has to be rebuilt whenever their order or connected state changes.
 */
#include "coord/instance_registry.h"

#include <algorithm>

std::string TInstanceRegistry::HandleHello(const HelloRecord& record) {
    auto known = std::find_if(entries.begin(), entries.end(), [&](const Entry& entry) {
        return entry.record.processId == record.processId;
    });
    const bool isNew = known == entries.end();
    if (isNew) {
        if (entries.size() >= MaxInstances) {
            DropOldest(entries);
        }
        // A new process goes to the front and shifts the others' numbers; a known one keeps its
        // place and takes a later heard value.
        entries.push_front(Entry{record, ++heard});
    } else {
        *known = Entry{record, ++heard};
    }
    std::string line = isNew ? "New " : "";
    line += "Hello: Server = ";
    line += FieldText(record.serverName);
    line += ", PID = ";
    line += std::to_string(static_cast<int32_t>(record.processId));
    return line;
}

std::vector<InstanceMenuItem> TInstanceRegistry::MenuItems() const {
    std::vector<InstanceMenuItem> items;
    for (const Entry& held : entries) {
        const HelloRecord& entry = held.record;
        if (entry.connected == 0) {
            continue;
        }
        if (items.size() == static_cast<std::size_t>(MaxMenuInstances)) {
            break;
        }
        const int n = static_cast<int>(items.size()) + 1;
        std::string text(1, '&');
        text += std::to_string(n);
        text += " Harvex: ";
        text += FieldText(entry.serverName);
        items.push_back(InstanceMenuItem{FirstCommand - 1 + n, std::move(text)});
    }
    return items;
}

const HelloRecord* TInstanceRegistry::InstanceForCommand(int commandId) const {
    if (commandId < FirstCommand || commandId > LastCommand) {
        return nullptr;
    }
    int n = commandId - FirstCommand + 1;
    for (const Entry& entry : entries) {
        // For the third command n starts at 3 and reaches 0 at the third connected entry; for an
        // unconnected one && stops before the decrement.
        if (entry.record.connected != 0 && --n == 0) {
            return &entry.record;
        }
    }
    return nullptr;
}
