// Writing into a mailslot as a Harvex instance does, for the tests that play instances
// against a coordinator window or program.
#pragma once

#include <cstddef>

// Writes one message of size bytes into the mailslot slotName ("\\.\mailslot\..."); false
// when the slot cannot be opened or the message was not written whole.
bool WriteSlot(const char* slotName, const void* bytes, std::size_t size);

// Writes the record whole as one message.
template <typename Record>
bool WriteRecord(const char* slotName, const Record& record) {
    return WriteSlot(slotName, &record, sizeof record);
}
