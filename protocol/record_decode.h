// Checks a received mailslot message against its record before anything uses it. A
// message is one whole record or it is dropped; the reason lets the caller count drops.
#pragma once

#include <cstddef>

#include "protocol/records.h"

enum class DecodeStatus { Ok, TooShort, TooLong };

// Copies the message into Out when it is exactly the record's size.
// Returns Ok, or why it was refused (Out is then left unchanged).
DecodeStatus DecodeDupeRequest(const void* bytes, std::size_t size, DupeRequest& Out);
DecodeStatus DecodeHelloRecord(const void* bytes, std::size_t size, HelloRecord& Out);
DecodeStatus DecodeLogLineRecord(const void* bytes, std::size_t size, LogLineRecord& Out);
