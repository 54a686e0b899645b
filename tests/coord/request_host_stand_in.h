// A stand-in for the coordinator window behind the request service: it records the trace
// lines and the counters shown, and its "mailslot" is a queue of records that a pass
// serves.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "coord/request_host.h"
#include "coord/request_service.h"
#include "protocol/records.h"

class StandInHost : public RequestHost {
  public:
    void Trace(const std::string& line) override { lines.push_back(line); }
    void ShowCounters(const RequestCounters& counters) override { shown.push_back(counters); }
    bool TraceOn() const override { return traceOn; }
    bool HasRequestSlot() const override { return hasSlot; }
    bool ServeNextRequest() override {
        if (waiting.empty() || service == nullptr) {
            return false;
        }
        DupeRequest next = waiting.front();
        waiting.pop_front();
        service->ServeRequest(next);
        return true;
    }
    void ServiceMailslots() override {
        ++passes;
        while (ServeNextRequest()) {
        }
    }

    TRequestService* service = nullptr;
    std::deque<DupeRequest> waiting;
    std::vector<std::string> lines;
    std::vector<RequestCounters> shown;
    bool traceOn = false;
    bool hasSlot = true;
    int passes = 0;
};
