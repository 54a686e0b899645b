// What a coordinator keeps in its home about sharing between runs: its origin id (made
// once, and again when the home turns up on another machine or in another folder), the
// place it was made for, the group the rest belongs to, the server's epoch it last saw,
// the next sequence number of each stream and the ceiling below which every number it
// ever sent lies, the last stream id it applied of each stream, and for each other origin
// the highest sequence it applied (so that an entry published again is skipped). One
// small text file, replaced whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "share/share_entry.h"
#include "util/file_error.h"

struct ShareStreamState {
    uint64_t nextSequence = 1;
    // Every sequence sent to the server is below this (0: none was): the state is saved
    // with a higher one before an entry at or above it goes out, so that a restart that
    // lost its outbox goes on from here and never sends a number twice.
    uint64_t reserved = 0;
    std::string appliedId = "0-0";         // the last stream id applied
    std::map<std::string, uint64_t> seen;  // origin -> highest sequence applied
};

struct ShareState {
    std::string origin;
    std::string place;  // the machine and home the origin was made for (PlaceTag)
    std::string group;
    std::string epoch;
    ShareStreamState streams[ShareStreamCount];

    // Forgets what belongs to a group's streams (ids, epoch, seen origins), keeping the
    // origin and the sequence numbers.
    void ForgetStreams();
};

// At most this many origins are kept per stream in seen; past it the one with the lowest
// sequence goes (an origin forgotten so has at worst its entries published again applied
// again, as renewals).
inline constexpr std::size_t MaxSeenOrigins = 1024;

// A new origin id: the computer's name (cut to the allowed characters, at most 40 of
// them, "pc" when none is left) and a random part of 16 hex digits.
std::string MakeOriginId(std::string_view computerName);

// A short tag of where a home is: the machine's id and the home's folder, in either case
// and with either separator (a copy of the home, a cloned machine or another Wine prefix
// gives another one).
std::string PlaceTag(std::string_view machineId, std::string_view homeDir);

// Whether a stream id is of the form MS-SEQ (both decimal).
bool ValidStreamId(std::string_view id);
// Compares two valid stream ids: <0, 0 or >0.
int CompareStreamIds(std::string_view a, std::string_view b);

std::string FormatState(const ShareState& state);
// Reads a state written by FormatState; false when the text is damaged (stateOut is then
// what could be read before the damage).
bool ParseState(std::string_view text, ShareState& stateOut);

// Reads the state file: none when it does not exist; a damaged one is read as far as
// it goes and damagedOut set.
std::optional<ShareState> LoadState(const std::string& path, bool& damagedOut);
// Writes the state file whole (a temporary file moved over it; not flushed to the disk).
std::optional<FileError> SaveState(const std::string& path, const ShareState& state);
// The same with the text FormatState made.
std::optional<FileError> SaveStateFile(const std::string& path, const std::string& text);
