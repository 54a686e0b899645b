// Records as a peer sends them, for the tests that play peers, and how a failing check
// shows a lookup answer.
#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

#include "protocol/records.h"

// A request whose subject is its name; the sender's own handle slots carry junk, which
// the coordinator must never use.
inline DupeRequest Request(DupeOp op, ListKind kind, uint32_t pid, std::string_view name,
                           std::string_view from = "poster", int32_t lines = 40,
                           uint32_t adviseKey = 7) {
    DupeRequest r{};
    SetFieldText(r.nameText, name);
    SetFieldText(r.fromText, from);
    SetFieldText(r.subjectText, name);
    r.info.lines = lines;
    r.info.adviseKey = adviseKey;
    r.info.subject = 0xDEADBEEF;
    r.info.from = 0xDEADBEEF;
    r.nameHandle = 0xDEADBEEF;
    r.processId = pid;
    r.renew = 1;
    r.listKind = static_cast<int32_t>(kind);
    r.op = static_cast<int32_t>(op);
    return r;
}

inline HelloRecord Hello(uint32_t pid, std::string_view server, int32_t connected = 1) {
    HelloRecord h{};
    h.processId = pid;
    h.connected = connected;
    SetFieldText(h.serverName, server);
    return h;
}

inline LogLineRecord LogLine(std::string_view text) {
    LogLineRecord line{};
    SetFieldText(line.text, text);
    return line;
}

// The lookup message's result that carries answer, as a transport returns it.
constexpr int64_t Answer(LookupResult answer) {
    return static_cast<int64_t>(answer);
}

// GoogleTest prints a LookupResult by its name.
inline void PrintTo(LookupResult result, std::ostream* out) {
    switch (result) {
        case LookupResult::NoAnswer:
            *out << "NoAnswer";
            return;
        case LookupResult::Duplicate:
            *out << "Duplicate";
            return;
        case LookupResult::NotDuplicate:
            *out << "NotDuplicate";
            return;
    }
    *out << "LookupResult " << static_cast<int32_t>(result);
}
