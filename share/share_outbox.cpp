/*
 * Holds each stream's entries in two queues ordered by sequence, and moves them from waiting to
 * retained as the server confirms them. Append, MarkTaken and RaiseNextSequence change the state
 * and queue a matching text record; the owner collects these with TakeNewRecords, writes them, and
 * hands the mark from Issued to MarkWritten, which opens the entries to Sendable. At start Replay
 * applies such records without queuing new ones. When WantsCompaction finds the journal too long,
 * StateRecords gives the whole state for a fresh one.
 */
#include "share/share_outbox.h"
#include "util/unsigned_decimal.h"

#include <algorithm>

namespace {

std::string TakenRecord(ShareStream stream, uint64_t sequence) {
    return "T" + std::to_string(static_cast<int>(stream)) + " " + std::to_string(sequence);
}

std::string NextRecord(ShareStream stream, uint64_t next) {
    return "N" + std::to_string(static_cast<int>(stream)) + " " + std::to_string(next);
}

// "<stream digit> <number>" after the record's letter.
bool ParseMark(std::string_view text, std::size_t& streamOut, uint64_t& numberOut) {
    // The text comes without its letter: "T0 17" arrives as "0 17" and gives stream 0, number 17.
    // The upper bound of 22 is the digit, the space and the 20 digits of the largest uint64_t.
    if (text.size() < 3 || text[0] < '0' || text[0] >= '0' + static_cast<int>(ShareStreamCount) ||
        text[1] != ' ' || text.size() > 22) {
        return false;
    }
    const std::optional<uint64_t> n = ParseUnsignedDecimal(text.substr(2));
    if (!n) {
        return false;
    }
    streamOut = static_cast<std::size_t>(text[0] - '0');
    numberOut = *n;
    return true;
}

}  // namespace

// A limit of 0 would make Append drop the very entry it just added, so at least 1 is kept.
ShareOutbox::ShareOutbox(std::size_t limit) : limit(std::max<std::size_t>(limit, 1)) {}

void ShareOutbox::Record(std::string record) {
    fresh.push_back(std::move(record));
}

void ShareOutbox::Keep(Stream& s, ShareEntry entry) {
    s.retained.push_back(std::move(entry));
    while (s.retained.size() > limit) {
        s.retained.pop_front();
    }
}

// Shared by MarkTaken and Replay, so it makes no record itself; a replayed mark must not be
// journaled again.
void ShareOutbox::Take(Stream& s, uint64_t sequence) {
    if (sequence <= s.taken) {
        return;
    }
    s.taken = sequence;
    while (!s.waiting.empty() && s.waiting.front().sequence <= sequence) {
        Keep(s, std::move(s.waiting.front()));
        s.waiting.pop_front();
    }
    // Matters when a replayed mark covers entries the journal does not hold: after a mark of 7 the
    // next entry gets at least 8, never a number that already counts as taken.
    s.next = std::max(s.next, sequence + 1);
}

bool ShareOutbox::Replay(std::string_view record) {
    // Counted even when the record is refused, since it takes up room in the journal and
    // WantsCompaction weighs that.
    ++journalRecords;
    if (record.empty()) {
        return false;
    }
    const char type = record[0];
    record.remove_prefix(1);
    std::size_t stream = 0;
    uint64_t number = 0;
    if (type == 'E') {
        std::optional<ShareEntry> entry = EntryFromRecord(record);
        if (!entry) {
            return false;
        }
        Stream& s = streams[static_cast<std::size_t>(StreamOf(entry->kind))];
        if (entry->sequence < s.next) {
            return true;  // written twice (a compaction that raced an append): had it
        }
        s.next = entry->sequence + 1;
        // An entry read from the journal is by that fact written, so it may be sent without
        // waiting for a MarkWritten.
        s.written = entry->sequence;
        if (entry->sequence <= s.taken) {
            Keep(s, std::move(*entry));
        } else {
            s.waiting.push_back(std::move(*entry));
            if (s.waiting.size() > limit) {
                s.waiting.pop_front();
            }
        }
        return true;
    }
    if ((type == 'T' || type == 'N') && ParseMark(record, stream, number)) {
        Stream& s = streams[stream];
        if (type == 'T') {
            Take(s, std::min(number, MaxShareSequence));
        } else {
            // A next mark only raises the number; a lower one, left behind by later entries,
            // changes nothing.
            s.next = std::max(s.next, std::min(number, MaxShareSequence));
        }
        return true;
    }
    return false;
}

void ShareOutbox::Append(ShareEntry& entry) {
    Stream& s = streams[static_cast<std::size_t>(StreamOf(entry.kind))];
    entry.sequence = s.next++;
    // The number must be assigned first, as the record carries it.
    Record("E" + EntryRecord(entry));
    s.waiting.push_back(entry);
    if (s.waiting.size() > limit) {
        // The oldest waiting entry goes as if taken: the server would trim it at once.
        const uint64_t gone = s.waiting.front().sequence;
        ++dropped;
        s.waiting.pop_front();
        // Raising taken keeps the drop across a restart, through the record below. Unlike an entry
        // passed to Take, this one does not go to retained. With a limit of 2, adding entry 3
        // drops entry 1 and sets taken to 1.
        s.taken = std::max(s.taken, gone);
        Record(TakenRecord(StreamOf(entry.kind), gone));
    }
}

std::vector<ShareEntry> ShareOutbox::Waiting(ShareStream stream, std::size_t max) const {
    const Stream& s = streams[static_cast<std::size_t>(stream)];
    const std::size_t n = std::min(max, s.waiting.size());
    return std::vector<ShareEntry>(s.waiting.begin(),
                                   s.waiting.begin() + static_cast<std::ptrdiff_t>(n));
}

std::vector<ShareEntry> ShareOutbox::Sendable(ShareStream stream, std::size_t max) const {
    const Stream& s = streams[static_cast<std::size_t>(stream)];
    std::vector<ShareEntry> out;
    for (const ShareEntry& e : s.waiting) {
        // Waiting entries ascend by sequence, so the first unwritten one ends the search; skipping
        // over it would break the stream's order.
        if (out.size() >= max || e.sequence > s.written) {
            break;
        }
        out.push_back(e);
    }
    return out;
}

OutboxMark ShareOutbox::Issued() const {
    OutboxMark mark;
    for (std::size_t i = 0; i < ShareStreamCount; ++i) {
        // next starts at 1, so an untouched stream gives 0 and the subtraction cannot wrap.
        mark.upTo[i] = streams[i].next - 1;
    }
    return mark;
}

void ShareOutbox::MarkWritten(const OutboxMark& mark) {
    for (std::size_t i = 0; i < ShareStreamCount; ++i) {
        // Marks may come in late or twice; the maximum keeps written from going back.
        streams[i].written = std::max(streams[i].written, mark.upTo[i]);
    }
}

const ShareEntry* ShareOutbox::Find(ShareStream stream, uint64_t sequence) const {
    const Stream& s = streams[static_cast<std::size_t>(stream)];
    auto bySequence = [](const ShareEntry& e, uint64_t n) { return e.sequence < n; };
    for (const std::deque<ShareEntry>* kept : {&s.retained, &s.waiting}) {
        // The binary search relies on both queues ascending by sequence: Append adds at the back,
        // and Take moves entries front to back. The pointer returned is good only until the entry
        // is moved or dropped.
        auto at = std::lower_bound(kept->begin(), kept->end(), sequence, bySequence);
        if (at != kept->end() && at->sequence == sequence) {
            return &*at;
        }
    }
    return nullptr;
}

void ShareOutbox::MarkTaken(ShareStream stream, uint64_t sequence) {
    Stream& s = streams[static_cast<std::size_t>(stream)];
    // Checked here as well as in Take, so that a mark that moves nothing adds no record to the
    // journal. Republishing entries already taken ends here.
    if (sequence <= s.taken) {
        return;
    }
    Take(s, sequence);
    Record(TakenRecord(stream, sequence));
}

std::vector<ShareEntry> ShareOutbox::Retained(ShareStream stream) const {
    const Stream& s = streams[static_cast<std::size_t>(stream)];
    return std::vector<ShareEntry>(s.retained.begin(), s.retained.end());
}

std::size_t ShareOutbox::WaitingCount() const {
    std::size_t n = 0;
    for (const Stream& s : streams) {
        n += s.waiting.size();
    }
    return n;
}

std::size_t ShareOutbox::WaitingCount(ShareStream stream) const {
    return streams[static_cast<std::size_t>(stream)].waiting.size();
}

uint64_t ShareOutbox::NextSequence(ShareStream stream) const {
    return streams[static_cast<std::size_t>(stream)].next;
}

void ShareOutbox::RaiseNextSequence(ShareStream stream, uint64_t next) {
    Stream& s = streams[static_cast<std::size_t>(stream)];
    next = std::min(next, MaxShareSequence);
    if (next > s.next) {
        s.next = next;
        // Journaled so that the raised number holds after a restart even if no entry follows.
        Record(NextRecord(stream, next));
    }
}

std::vector<std::string> ShareOutbox::TakeNewRecords() {
    // Records count as journaled once handed out, so the caller has to write what it gets: fresh
    // is empty afterwards and they are not offered again.
    journalRecords += fresh.size();
    std::vector<std::string> out;
    out.swap(fresh);
    return out;
}

bool ShareOutbox::WantsCompaction() const {
    std::size_t live = 0;
    for (const Stream& s : streams) {
        // The 2 covers a stream's taken and next marks. With live at 1000, compaction is asked for
        // above 6096 records; the fixed part keeps a small outbox from rewriting its journal
        // constantly.
        live += s.waiting.size() + s.retained.size() + 2;
    }
    return journalRecords > 2 * live + 4096;
}

std::vector<std::string> ShareOutbox::StateRecords() {
    std::vector<std::string> records;
    for (std::size_t i = 0; i < ShareStreamCount; ++i) {
        const Stream& s = streams[i];
        const ShareStream stream = static_cast<ShareStream>(i);
        for (const ShareEntry& e : s.retained) {
            records.push_back("E" + EntryRecord(e));
        }
        // Placed between the two groups on purpose: on replay the retained entries first read back
        // as waiting, and this mark moves them over. After the waiting entries it would come too
        // late, as the limit could have pushed some out.
        if (s.taken > 0) {
            records.push_back(TakenRecord(stream, s.taken));
        }
        for (const ShareEntry& e : s.waiting) {
            records.push_back("E" + EntryRecord(e));
        }
        // Last, so that the entries above read back as new ones.
        records.push_back(NextRecord(stream, s.next));
    }
    journalRecords = records.size();
    return records;
}
