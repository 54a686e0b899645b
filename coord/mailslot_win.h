// TMailslot: the server end of one mailslot, read without waiting. The slots admit the
// processes of the local user and refuse network logons.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "util/win32.h"

// The security attributes every mailslot of the coordinator is created with: a descriptor
// that grants the current user and the system full access and denies network logons.
// Falls back to none (the process's default security) when it cannot be built.
SECURITY_ATTRIBUTES* MailslotSecurity();

class TMailslot {
  public:
    // Creates the slot name for messages of at most maxMessage bytes, read time-out 0.
    // When it cannot be created (another coordinator holds the name) the slot is invalid
    // and every read answers none.
    TMailslot(const char* name, std::size_t maxMessage);
    TMailslot(const TMailslot&) = delete;
    TMailslot& operator=(const TMailslot&) = delete;
    ~TMailslot();

    bool IsValid() const { return handle != INVALID_HANDLE_VALUE; }

    // Reads the next message into buffer (capacity bytes; more than maxMessage, so that a
    // message too long for its record shows). Returns the bytes read, or none when the
    // slot is empty, invalid, or delivered nothing.
    std::optional<std::size_t> Read(uint8_t* buffer, std::size_t capacity) const;

  private:
    HANDLE handle;
};
