// Stand-ins for the coordinator window behind the serving code: a host that records the
// trace lines, the counters and the instance menus it was asked to show, and mailslots
// that are queues of messages the test puts in (and that a test can refill on every read,
// as a flood does).
#pragma once

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "coord/coord_host.h"
#include "coord/mailslot_reader.h"

class StandInHost : public CoordHost {
  public:
    void Trace(const std::string& line) override { lines.push_back(line); }
    void ShowCounters(const RequestCounters& counters) override { shown.push_back(counters); }
    void ShowNotice(NoticeKind kind, const std::string& text) override {
        notices[static_cast<std::size_t>(kind)] = text;
    }
    bool TraceOn() const override { return traceOn; }
    void ShowInstanceMenu(const std::vector<InstanceMenuItem>& items) override {
        menus.push_back(items);
    }
    bool ProcessExists(uint32_t processId) const override {
        return running.empty() || running.count(processId) != 0;
    }
    void AnswerWaitingLookups() override {
        ++lookupChances;
        if (onLookupChance) {
            onLookupChance();
        }
    }
    void PassAgain() override { ++passesAsked; }

    std::vector<std::string> lines;
    std::vector<RequestCounters> shown;
    std::array<std::string, NoticeKinds> notices;  // the notice line of each kind
    std::vector<std::vector<InstanceMenuItem>> menus;
    bool traceOn = false;
    std::set<uint32_t> running;            // the processes that exist; empty: every one
    std::function<void()> onLookupChance;  // what arrives when a pass lets lookups in
    int lookupChances = 0;
    int passesAsked = 0;
};

class StandInSlots : public MailslotReader {
  public:
    bool Holds(Slot slot) const override { return held[Index(slot)]; }
    std::optional<std::size_t> Read(Slot slot, uint8_t* buffer, std::size_t capacity) override {
        ++reads[Index(slot)];
        if (onRead) {
            onRead(slot);
        }
        std::deque<std::vector<uint8_t>>& queue = waiting[Index(slot)];
        if (!held[Index(slot)] || queue.empty()) {
            return std::nullopt;
        }
        std::vector<uint8_t> message = std::move(queue.front());
        queue.pop_front();
        const std::size_t size = message.size() < capacity ? message.size() : capacity;
        if (size != 0) {
            std::memcpy(buffer, message.data(), size);
        }
        return size;
    }

    // Puts a message of size bytes (the record's own size unless given) into the slot.
    template <typename Record>
    void Put(Slot slot, const Record& record, std::size_t size = sizeof(Record)) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        std::vector<uint8_t> message(bytes, bytes + (size < sizeof record ? size : sizeof record));
        message.resize(size);
        waiting[Index(slot)].push_back(std::move(message));
    }
    std::size_t Waiting(Slot slot) const { return waiting[Index(slot)].size(); }
    int Reads(Slot slot) const { return reads[Index(slot)]; }
    void SetHeld(Slot slot, bool isHeld) { held[Index(slot)] = isHeld; }

    std::function<void(Slot)> onRead;  // runs before every read, e.g. to refill a slot

  private:
    static std::size_t Index(Slot slot) { return static_cast<std::size_t>(slot); }

    std::array<std::deque<std::vector<uint8_t>>, 3> waiting;
    std::array<int, 3> reads{};
    std::array<bool, 3> held{true, true, true};
};
