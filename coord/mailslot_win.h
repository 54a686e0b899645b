// TMailslot: the server end of one mailslot, read without waiting; TCoordSlots: the
// coordinator's three, created together at start-up so that a coordinator that cannot
// take them can say so and end before it shows a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "coord/mailslot_reader.h"
#include "util/win32.h"

class TMailslot {
  public:
    // Creates the slot name for messages of at most maxMessage bytes, read time-out 0,
    // with MailslotSecurity. When it cannot be created (another coordinator holds the
    // name) the slot is invalid, every read answers none, and CreateError tells why.
    TMailslot(const char* name, std::size_t maxMessage);
    TMailslot(const TMailslot&) = delete;
    TMailslot& operator=(const TMailslot&) = delete;
    ~TMailslot();

    bool IsValid() const { return handle != INVALID_HANDLE_VALUE; }
    DWORD CreateError() const { return createError; }
    const char* Name() const { return name; }

    // Takes the next message into buffer, at most maxMessage bytes of it (capacity may be
    // more). Returns its size, 0 for a message that carried nothing; none when the slot is
    // empty or invalid. A longer message cannot be written into the slot under Windows;
    // Wine takes one and hands over its first maxMessage bytes, as if only those had been
    // written. Reading no more than maxMessage matters under Wine: a read given more room
    // than the message fills asks the server how long it may wait for the rest, a round
    // trip for every record.
    std::optional<std::size_t> Read(uint8_t* buffer, std::size_t capacity) const;

  private:
    const char* name;
    std::size_t maxMessage;
    HANDLE handle;
    DWORD createError = 0;
};

class TCoordSlots {
  public:
    TCoordSlots();

    bool HoldsAll() const;
    // Whether a slot could not be created because another process holds its name.
    bool AnotherHoldsThem() const;
    // What to tell the user when not all slots are held; empty when they are.
    std::string Problem() const;

    const TMailslot& For(Slot slot) const;

  private:
    TMailslot requests;
    TMailslot hellos;
    TMailslot logLines;
};
