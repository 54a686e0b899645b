// A journal: a file of records appended in order and read back after a crash, for state
// that must not wait for the next full save to survive one (the changes to a duplicate
// list since its file was last written; the entries of an outbox that wait to be sent).
//
// Each record is framed as its payload's length (4 bytes, little-endian), the CRC-32 of
// those 4 bytes and the payload (4 bytes), then the payload. There is no file header: an
// empty file is an empty journal.
//
// Writing: Append only adds a record to a buffer in memory; Flush hands everything
// appended since the last Flush to the system in one write and returns once it reached
// the disk (one flush). So a writer chooses its loss bound by when it flushes (the list
// journals: at the end of each pass). A Flush that fails keeps the records it could not
// write and writes them again at the next Flush, after cutting off whatever part of them
// reached the file, so a failed write never leaves half a record in front of later ones.
// FlushSoon does the same write at once but leaves the flush to a thread of the journal's
// own, so that the caller never waits on the disk: the records then survive the end of
// the process at once, and a crash of the machine once that flush is done (a flush asked
// while one runs is done right after it; a failure of it is returned by the next call).
//
// Reading: ReadJournal hands back every whole record in order and says how the file
// ended: clean; with a torn last record (the file ends inside a record, or the rest of
// the file is a record whose bytes did not all reach the disk: it ends at the end of the
// file, or only zero bytes follow): that record is dropped; or damaged at an offset (a
// record that does not check out, with data after it, or with whole records after it
// even when its length runs past the end of the file): nothing from there on is given,
// and the whole records found after it are counted.
//
// Starting anew from a point: a journal whose front is no longer needed (the outbox's
// entries that the server took, say) is replaced whole by StartAnew(records): those
// records are written to a temporary file beside the journal, flushed and moved over it
// in one step, so a crash leaves the old journal or the new one. A journal that only ever
// needs its front dropped up to a point may instead append a small record saying "taken
// up to N" and skip what it names when it reads back, calling StartAnew now and then.
// A writer that wants to go on after records it read back opens the journal with
// Continue(wholeBytes), which cuts off a torn tail first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/durable_file.h"
#include "util/file_error.h"

// A record longer than this is taken for damage when read.
inline constexpr uint32_t MaxJournalRecord = 16u << 20;

// The 8 bytes in front of a record's payload.
inline constexpr std::size_t JournalFrameBytes = 8;

enum class JournalEnd {
    Clean,     // the file ends after a whole record (or is empty or missing)
    TornTail,  // the last record did not all reach the disk and was dropped
    Damaged,   // a record that does not check out, with more data after it
};

struct JournalReadResult {
    bool found = false;  // the file exists
    JournalEnd end = JournalEnd::Clean;
    uint64_t records = 0;     // whole records handed on
    uint64_t wholeBytes = 0;  // where the last whole record handed on ends
    uint64_t fileBytes = 0;   // the file's size
    // Damaged: the whole records after the bad one that were not handed on (looked for in
    // the first 64 MiB after it).
    uint64_t droppedRecords = 0;
};

// Reads the journal at path and hands each whole record's payload to each, in order. A
// missing file is an empty journal (found false). When each returns false the reading
// stops there, as at damage (end Damaged, wholeBytes where that record starts). Returns
// the file's failure when it exists but cannot be read.
std::optional<FileError> ReadJournal(const std::string& path,
                                     const std::function<bool(std::string_view)>& each,
                                     JournalReadResult& Out);

// The same, keeping the payloads in Records.
std::optional<FileError> ReadJournalRecords(const std::string& path,
                                            std::vector<std::string>& Records,
                                            JournalReadResult& Out);

// Appends framed records to a buffer and writes them out, one write and one flush per
// Flush. Not for use by two threads at once.
class Journal {
  public:
    Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    // Waits for a flush under way; what still waits is not written.
    ~Journal();

    // Starts an empty journal at path, replacing a file that was there.
    std::optional<FileError> Create(const std::string& path);
    // The same, but the file is made (replacing one there) by the first Flush that has
    // records to write: a journal that never gets one leaves no file.
    void CreateWhenNeeded(const std::string& path);
    // Opens the journal at path to append after its first wholeBytes (what ReadJournal
    // found whole), cutting off the rest; a missing file is made empty.
    std::optional<FileError> Continue(const std::string& path, uint64_t wholeBytes);

    // Buffers one record. REQUIRES: payload no longer than MaxJournalRecord.
    void Append(std::string_view payload);
    // Writes the records appended since the last Flush in one write and flushes the file.
    // Nothing waiting: nothing is written and nothing flushed. On a failure the records
    // stay waiting for the next Flush; a journal whose Create or Continue failed tries to
    // open its file again first.
    std::optional<FileError> Flush();
    // The write of Flush now, the flush on the journal's thread (see the top of this
    // file). Returns a failure of the write, or of a flush done since the last call.
    std::optional<FileError> FlushSoon();
    // Returns once a flush that FlushSoon asked is done.
    void WaitForFlush();
    // Replaces the whole journal, the records waiting included, by records (see the top
    // of this file). On a failure the journal is as it was, waiting records too.
    std::optional<FileError> StartAnew(const std::vector<std::string_view>& records);
    // Flushes what waits and closes the file; returns the first failure. The records that
    // could not be written are dropped.
    std::optional<FileError> Close();

    const std::string& Path() const { return path; }
    bool IsOpen() const { return file.IsOpen(); }
    // Records appended and not yet flushed, and their bytes with their frames.
    std::size_t WaitingRecords() const { return waitingRecords; }
    std::size_t WaitingBytes() const { return waiting.size(); }
    // Bytes written whole: what the last good Flush or FlushSoon left (on the disk once
    // the flush is done).
    uint64_t DurableBytes() const { return durableBytes; }

  private:
    class Flusher;
    std::optional<FileError> Reopen();
    // The write (and the cut before it) of Flush; the flush is the caller's.
    std::optional<FileError> WriteWaiting();

    DurableFile file;
    std::string path;
    std::string waiting;
    std::size_t waitingRecords = 0;
    uint64_t durableBytes = 0;
    uint64_t continueAt = 0;  // for a Reopen after a failed Continue
    bool continuing = false;  // opened (or to be reopened) by Continue
    bool opened = false;      // Create or Continue was called
    bool cutFirst = false;    // a failed write may have left part of itself in the file
    std::unique_ptr<Flusher> flusher;
};

// Appends the framed record to Out (what Journal::Append buffers).
void AppendJournalRecord(std::string& Out, std::string_view payload);
