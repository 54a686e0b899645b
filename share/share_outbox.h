// ShareOutbox: what this coordinator has to publish, in order, per stream: the entries
// that wait for the server, and the last ones the server took (kept to be published
// again to a server that lost its streams). Each change is also a journal record, so
// that a restart finds the outbox as it was: an entry ("E" and its record), and how far
// the server took a stream ("T", the stream and a sequence). The outbox only keeps the
// state and makes the records; whoever owns it writes them (TakeNewRecords) and reads
// them back (Replay). An entry may be sent only once its record was written (Sendable),
// so that a restart never finds the server holding an entry its outbox does not know.
// Not thread-safe: the engine holds its lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "share/share_entry.h"

// The highest sequence of each stream given out so far (0: none).
struct OutboxMark {
    uint64_t upTo[ShareStreamCount] = {};
};

class ShareOutbox {
  public:
    // At most limit entries wait per stream (past it the oldest waiting one is dropped,
    // as the server would trim it away at once), and as many taken ones are kept.
    explicit ShareOutbox(std::size_t limit);

    // Takes one journal record back at start, in the order written; false for a record
    // that is not one of ours (it is passed over). An entry read twice counts once.
    bool Replay(std::string_view record);

    // A new entry: gets the stream's next sequence number (written into entry) and waits.
    void Append(ShareEntry& entry);
    // The first max waiting entries of stream, oldest first.
    std::vector<ShareEntry> Waiting(ShareStream stream, std::size_t max) const;
    // The same, of those whose record was written (MarkWritten): what may be sent.
    std::vector<ShareEntry> Sendable(ShareStream stream, std::size_t max) const;
    // Where the sequences stand now; taken with TakeNewRecords, for MarkWritten.
    OutboxMark Issued() const;
    // The records of every entry up to mark reached the journal (or there is none).
    void MarkWritten(const OutboxMark& mark);
    // The entry of stream with this sequence, waiting or taken and kept, or none.
    const ShareEntry* Find(ShareStream stream, uint64_t sequence) const;
    // The server has every entry of stream up to sequence: they stop waiting.
    void MarkTaken(ShareStream stream, uint64_t sequence);
    // The taken entries kept of stream, oldest first.
    std::vector<ShareEntry> Retained(ShareStream stream) const;

    std::size_t WaitingCount() const;
    std::size_t WaitingCount(ShareStream stream) const;
    uint64_t NextSequence(ShareStream stream) const;
    // Sequence numbers go on from at least next (from the state file, when the journal
    // was lost).
    void RaiseNextSequence(ShareStream stream, uint64_t next);
    // How many waiting entries were dropped since the start.
    uint64_t Dropped() const { return dropped; }

    // The records made since the last call, in order, for the journal.
    std::vector<std::string> TakeNewRecords();
    // Whether the journal now holds many more records than the outbox's state needs.
    bool WantsCompaction() const;
    // The records that rebuild the outbox as it is now, for a new journal (the journal's
    // count of records is then these). Records made meanwhile and written after them
    // read back as nothing new.
    std::vector<std::string> StateRecords();

  private:
    struct Stream {
        std::deque<ShareEntry> waiting;
        std::deque<ShareEntry> retained;
        uint64_t taken = 0;    // the server has every entry up to this sequence
        uint64_t written = 0;  // every entry up to this sequence has its record written
        uint64_t next = 1;
    };
    void Take(Stream& s, uint64_t sequence);
    void Keep(Stream& s, ShareEntry entry);
    void Record(std::string record);

    std::size_t limit;
    Stream streams[ShareStreamCount];
    std::vector<std::string> fresh;
    std::size_t journalRecords = 0;
    uint64_t dropped = 0;
};
