/*
 * Creates the coordinator's three mailslots and reads them without waiting, turning each Win32
 * outcome into a size, 0 or none. TCoordSlots attempts all three even when one fails, and each
 * TMailslot keeps its own creation error. Problem uses those errors to tell a coordinator that is
 * already running from any other failure.
 */
#include "coord/mailslot_win.h"

#include "coord/slot_security_win.h"
#include "protocol/records.h"

TMailslot::TMailslot(const char* name, std::size_t maxMessage)
    : name(name),
      maxMessage(maxMessage),
      handle(CreateMailslotA(name, static_cast<DWORD>(maxMessage), 0, MailslotSecurity())) {
    if (!IsValid()) {
        // Must directly follow the create: another Win32 call in between could overwrite the code
        // that AnotherHoldsThem compares.
        createError = GetLastError();
    }
}

TMailslot::~TMailslot() {
    if (IsValid()) {
        CloseHandle(handle);
    }
}

std::optional<std::size_t> TMailslot::Read(uint8_t* buffer, std::size_t capacity) const {
    if (!IsValid()) {
        return std::nullopt;
    }
    DWORD got = 0;
    // The smaller limit wins: a buffer of 101 bytes on a slot of 100 asks for 100.
    const std::size_t room = capacity < maxMessage ? capacity : maxMessage;
    if (ReadFile(handle, buffer, static_cast<DWORD>(room), &got, nullptr)) {
        return got;  // 0: a message that carried nothing
    }
    // An empty slot fails its read at once (time-out 0). Wine fails the read of a message
    // that carried nothing with a broken pipe, having taken it off the slot.
    if (GetLastError() == ERROR_BROKEN_PIPE) {
        return 0;
    }
    // Any other error also reads as none, just like an empty slot.
    return std::nullopt;
}

TCoordSlots::TCoordSlots()
    : requests(DupeSlotName, DupeRequestSize),
      hellos(InfoSlotName, HelloRecordSize),
      logLines(LogsSlotName, LogLineRecordSize) {}

bool TCoordSlots::HoldsAll() const {
    return requests.IsValid() && hellos.IsValid() && logLines.IsValid();
}

bool TCoordSlots::AnotherHoldsThem() const {
    for (const TMailslot* slot : {&requests, &hellos, &logLines}) {
        if (!slot->IsValid() && slot->CreateError() == ERROR_ALREADY_EXISTS) {
            return true;
        }
    }
    return false;
}

std::string TCoordSlots::Problem() const {
    if (HoldsAll()) {
        return {};
    }
    // Asked before the general case, so when one name is taken and another slot failed for a
    // different reason, the user hears of the running coordinator.
    if (AnotherHoldsThem()) {
        return "Another Harvex Coordinator is already running: it holds the mailslots that "
               "the Harvex instances write to, and goes on serving them.\n\n"
               "This one cannot serve anybody and ends now.";
    }
    for (const TMailslot* slot : {&requests, &hellos, &logLines}) {
        if (!slot->IsValid()) {
            return std::string("The Harvex Coordinator cannot create its mailslot ") +
                   slot->Name() + " (error " + std::to_string(slot->CreateError()) +
                   "), so no Harvex instance could reach it.\n\nIt ends now.";
        }
    }
    return {};
}

const TMailslot& TCoordSlots::For(Slot slot) const {
    switch (slot) {
        case Slot::Requests:
            return requests;
        case Slot::Hellos:
            return hellos;
        case Slot::LogLines:
            break;
    }
    // LogLines leaves the switch to end here, which also gives every path a return value.
    return logLines;
}
