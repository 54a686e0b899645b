// The entries that coordinators publish to the streams of their group, and their two
// encodings: the field/value pairs of a stream entry (XADD ... field value ...), and one
// record of the outbox. Decoding checks everything it takes from outside: an entry that is
// too large, malformed or of another group is refused as a whole, never taken in part.
//
// Stream fields: v (format, "1"), g (group), o (origin id), s (sequence), k (kind: add,
// renew, advise, end, forget), l (list: s or f); add, renew and forget: t (text), p
// (poster), n (lines); advise: t (name), u (subject), p (from), pid, ak (advise key); end:
// pid. Unknown fields are passed over, so that a later format may add some, and an entry
// of a kind this coordinator does not know is told apart (UnknownKind), so that a later
// coordinator's new kind is passed over without being taken for damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/records.h"
#include "redis/resp_reply.h"

// Forget: the entry with exactly this text, poster and line count is to be removed from
// the list (a Delete in another machine's viewer that asked to reach every machine).
enum class ShareEntryKind : uint8_t { Add, Renew, Advise, AdviceEnd, Forget };
inline constexpr std::size_t ShareEntryKinds = 5;

// The two streams of a group: Adds and renewals in one, advice in the other.
enum class ShareStream : uint8_t { Adds = 0, Advice = 1 };
inline constexpr std::size_t ShareStreamCount = 2;

struct ShareEntry {
    ShareEntryKind kind = ShareEntryKind::Add;
    ListKind list = ListKind::Subject;
    std::string origin;
    uint64_t sequence = 0;   // per origin and stream, from 1, only growing
    std::string text;        // add, renew, forget: the subject or file name; advise: the name
    std::string poster;      // add, renew, forget: the poster; advise: from
    int32_t lines = -1;      // add, renew, forget
    std::string subject;     // advise
    uint32_t processId = 0;  // advise, end
    uint32_t adviseKey = 0;  // advise

    bool operator==(const ShareEntry&) const = default;
};

// The longest text, poster or subject an entry may carry: a wire field's 255 characters.
inline constexpr std::size_t MaxEntryText = TextFieldSize - 1;

// The largest sequence an entry may carry (what the decoder reads: below 2^63).
inline constexpr uint64_t MaxShareSequence = UINT64_MAX >> 1;

ShareStream StreamOf(ShareEntryKind kind);

// Whether an origin id is usable: 1 to 64 characters of letters, digits, '-', '_', '.'.
bool ValidOrigin(std::string_view origin);

// The field/value pairs of entry in group, for XADD.
std::vector<std::string> EntryFields(const ShareEntry& entry, const std::string& group);

enum class EntryDecode {
    Ok,
    Malformed,    // a field missing, doubled or not of its form; a text with a zero byte
    TooLarge,     // a text past MaxEntryText, or a value the decoder left unread
    OtherGroup,   // well formed, for another group
    UnknownKind,  // well formed up to its kind, which is none of ours: pass it over
};

// Decodes the field/value array of a stream entry of group into entryOut.
EntryDecode DecodeEntryFields(const RespReply& fields, const std::string& group,
                              ShareEntry& entryOut);

// One outbox record for entry, and back (none for a record that is not one).
std::string EntryRecord(const ShareEntry& entry);
std::optional<ShareEntry> EntryFromRecord(std::string_view record);
