// The server ends of the coordinator's three mailslots, as the portable serving code reads
// them: the Win32 window reads the real slots, tests hand in messages of their own. The
// reader only hands over bytes; what they mean is decided by the code that reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

enum class Slot { Requests, Hellos, LogLines };

class MailslotReader {
  public:
    virtual ~MailslotReader() = default;
    // Whether this coordinator holds the slot (a second coordinator holds none).
    virtual bool Holds(Slot slot) const = 0;
    // Takes the next message of the slot into buffer (capacity bytes, more than the slot's
    // record, so that a message too long shows). Returns its size (0 for a message that
    // carried nothing), or none when no message waits or the slot is not held.
    virtual std::optional<std::size_t> Read(Slot slot, uint8_t* buffer, std::size_t capacity) = 0;
};
