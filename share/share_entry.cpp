/*
 * Turns a ShareEntry into a flat list of field names and values and back, and packs the same list
 * into one string for the outbox. Both encodings share one path: EntryRecord wraps what
 * EntryFields yields, and EntryFromRecord unpacks the string into an array reply and hands it to
 * DecodeEntryFields, so a record passes the same checks as a stream entry. The encoding side
 * checks nothing; limits are enforced only on decoding. The functions keep no state between calls.
 */
#include "share/share_entry.h"

#include <array>

#include "util/key_name.h"
#include "util/unsigned_decimal.h"

namespace {

// These words are the encoded form of a kind, and KindFromName compares against them too. Changing
// one makes entries and records already written with the old word decode as UnknownKind.
const char* KindName(ShareEntryKind kind) {
    switch (kind) {
        case ShareEntryKind::Add:
            return "add";
        case ShareEntryKind::Renew:
            return "renew";
        case ShareEntryKind::Advise:
            return "advise";
        case ShareEntryKind::AdviceEnd:
            return "end";
        case ShareEntryKind::Forget:
            return "forget";
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return "add";
}

// Inverts KindName by trying each listed kind. A new enumerator must be added to this list as
// well, or its entries would be written but not recognised when read.
std::optional<ShareEntryKind> KindFromName(std::string_view name) {
    for (ShareEntryKind kind : {ShareEntryKind::Add, ShareEntryKind::Renew, ShareEntryKind::Advise,
                                ShareEntryKind::AdviceEnd, ShareEntryKind::Forget}) {
        if (name == KindName(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

// Digits only, no sign, no leading zero but "0", at most max.
bool ParseUnsigned(std::string_view text, uint64_t max, uint64_t& valueOut) {
    // The bound max is what lets callers narrow the result without loss; valueOut is left alone on
    // failure.
    const std::optional<uint64_t> value = ParseUnsignedDecimal(text, max, LeadingZeros::Refused);
    if (!value) {
        return false;
    }
    valueOut = *value;
    return true;
}

// A line count: -1 (not given) or 0 and above.
bool ParseLines(std::string_view text, int32_t& linesOut) {
    // Tested first because ParseUnsigned takes no sign: "-1" passes here, while "-2" goes on and
    // is refused.
    if (text == "-1") {
        linesOut = -1;
        return true;
    }
    uint64_t value = 0;
    if (!ParseUnsigned(text, INT32_MAX, value)) {
        return false;
    }
    linesOut = static_cast<int32_t>(value);
    return true;
}

// The fields an entry may have, in the order of Names.
enum Field { V, G, O, S, K, L, T, P, N, U, Pid, Ak, FieldCount };
// Indexed by Field, so both must keep the same order and length. A name left out would shift or
// blank the ones after it, and values would land in the wrong slots.
constexpr std::array<std::string_view, FieldCount> Names = {"v", "g", "o", "s", "k",   "l",
                                                            "t", "p", "n", "u", "pid", "ak"};

bool HasZeroByte(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

}  // namespace

ShareStream StreamOf(ShareEntryKind kind) {
    return kind == ShareEntryKind::Advise || kind == ShareEntryKind::AdviceEnd ? ShareStream::Advice
                                                                               : ShareStream::Adds;
}

bool ValidOrigin(std::string_view origin) {
    return IsKeyName(origin);
}

// Names and values alternate, six common pairs first. An Add adds three more pairs, 18 strings in
// all; an AdviceEnd adds one, 14 strings.
std::vector<std::string> EntryFields(const ShareEntry& entry, const std::string& group) {
    std::vector<std::string> f = {"v", "1",
                                  "g", group,
                                  "o", entry.origin,
                                  "s", std::to_string(entry.sequence),
                                  "k", KindName(entry.kind),
                                  "l", entry.list == ListKind::File ? "f" : "s"};
    auto add = [&f](const char* name, std::string value) {
        f.push_back(name);
        f.push_back(std::move(value));
    };
    switch (entry.kind) {
        case ShareEntryKind::Add:
        case ShareEntryKind::Renew:
        case ShareEntryKind::Forget:
            add("t", entry.text);
            add("p", entry.poster);
            add("n", std::to_string(entry.lines));
            break;
        case ShareEntryKind::Advise:
            add("t", entry.text);
            add("u", entry.subject);
            add("p", entry.poster);
            add("pid", std::to_string(entry.processId));
            add("ak", std::to_string(entry.adviseKey));
            break;
        case ShareEntryKind::AdviceEnd:
            add("pid", std::to_string(entry.processId));
            break;
    }
    return f;
}

// Collects pointers to the known values, checks the common fields, then those of the kind, and the
// group last. entryOut is written only when the result is Ok.
EntryDecode DecodeEntryFields(const RespReply& fields, const std::string& group,
                              ShareEntry& entryOut) {
    if (!fields.IsArray() || fields.elements.size() % 2 != 0) {
        return EntryDecode::Malformed;
    }
    // The pointers refer into fields and are not copies; a null one means that the field did not
    // come.
    std::array<const RespReply*, FieldCount> value{};
    bool tooLarge = false;
    for (std::size_t i = 0; i < fields.elements.size(); i += 2) {
        const RespReply& name = fields.elements[i];
        const RespReply& v = fields.elements[i + 1];
        // The scan goes on after an oversized value, so a malformed pair elsewhere still decides
        // the result. The name is not looked at, so even an unknown field with such a value makes
        // the entry TooLarge.
        if (v.type == RespType::Oversized) {
            tooLarge = true;
            continue;
        }
        if (!name.IsText() || !v.IsText()) {
            return EntryDecode::Malformed;
        }
        for (std::size_t f = 0; f < FieldCount; ++f) {
            if (name.text == Names[f]) {
                // Only known names are held to one occurrence; unknown ones match no slot and may
                // repeat.
                if (value[f] != nullptr) {
                    return EntryDecode::Malformed;
                }
                value[f] = &v;
            }
        }
    }
    if (tooLarge) {
        return EntryDecode::TooLarge;
    }
    for (Field required : {V, G, O, S, K, L}) {
        if (value[required] == nullptr) {
            return EntryDecode::Malformed;
        }
    }
    if (value[V]->text != "1" || !ValidOrigin(value[O]->text)) {
        return EntryDecode::Malformed;
    }
    const std::optional<ShareEntryKind> kind = KindFromName(value[K]->text);
    const std::string& list = value[L]->text;
    ShareEntry entry;
    // Comes before the list and sequence checks, so a later kind may use those differently. A word
    // of 1 to 16 bytes, such as "pin", gives UnknownKind; an empty one or one of 17 bytes falls
    // through to Malformed. The group is not compared yet.
    if (!kind && !value[K]->text.empty() && value[K]->text.size() <= 16 &&
        !HasZeroByte(value[K]->text)) {
        return EntryDecode::UnknownKind;
    }
    if (!kind || (list != "s" && list != "f") ||
        !ParseUnsigned(value[S]->text, MaxShareSequence, entry.sequence) || entry.sequence == 0) {
        return EntryDecode::Malformed;
    }
    entry.kind = *kind;
    entry.list = list == "f" ? ListKind::File : ListKind::Subject;
    entry.origin = value[O]->text;

    // The zero byte is looked for before the length, so a text with both faults is Malformed, not
    // TooLarge. Exactly MaxEntryText bytes still pass.
    auto text = [&](Field f, std::string& out) {
        if (value[f] == nullptr || HasZeroByte(value[f]->text)) {
            return EntryDecode::Malformed;
        }
        if (value[f]->text.size() > MaxEntryText) {
            return EntryDecode::TooLarge;
        }
        out = value[f]->text;
        return EntryDecode::Ok;
    };
    auto number = [&](Field f, uint32_t& out) {
        uint64_t n = 0;
        if (value[f] == nullptr || !ParseUnsigned(value[f]->text, UINT32_MAX, n)) {
            return false;
        }
        out = static_cast<uint32_t>(n);
        return true;
    };
    EntryDecode result = EntryDecode::Ok;
    // Keeps the first failure: with t too long and n missing, the result stays TooLarge.
    auto take = [&result](EntryDecode d) {
        if (result == EntryDecode::Ok) {
            result = d;
        }
    };
    // Only the fields of the entry's own kind are required and read; a known field of another
    // kind, such as u on an Add, is ignored.
    switch (entry.kind) {
        case ShareEntryKind::Add:
        case ShareEntryKind::Renew:
        case ShareEntryKind::Forget:
            take(text(T, entry.text));
            take(text(P, entry.poster));
            if (value[N] == nullptr || !ParseLines(value[N]->text, entry.lines)) {
                take(EntryDecode::Malformed);
            }
            break;
        case ShareEntryKind::Advise:
            take(text(T, entry.text));
            take(text(U, entry.subject));
            take(text(P, entry.poster));
            if (!number(Pid, entry.processId) || !number(Ak, entry.adviseKey)) {
                take(EntryDecode::Malformed);
            }
            break;
        case ShareEntryKind::AdviceEnd:
            if (!number(Pid, entry.processId)) {
                take(EntryDecode::Malformed);
            }
            break;
    }
    if (result != EntryDecode::Ok) {
        return result;
    }
    // Only a whole, well-formed entry says which group it is of.
    if (value[G]->text != group) {
        return EntryDecode::OtherGroup;
    }
    entryOut = std::move(entry);
    return EntryDecode::Ok;
}

// An outbox record: the stream fields without the group, each value as LENGTH:BYTES.
std::string EntryRecord(const ShareEntry& entry) {
    // The group given here must equal the one EntryFromRecord passes to DecodeEntryFields, or
    // every record would come back as OtherGroup and be dropped.
    const std::vector<std::string> fields = EntryFields(entry, "");
    std::string record;
    for (const std::string& f : fields) {
        // The byte count goes in front so that a value may itself hold a colon or any other byte:
        // "renew" becomes "5:renew".
        record += std::to_string(f.size());
        record += ':';
        record += f;
    }
    return record;
}

// An empty record skips the loop and yields no fields, so the decoder refuses it for the missing
// required ones.
std::optional<ShareEntry> EntryFromRecord(std::string_view record) {
    RespReply fields{RespType::Array, {}, 0, {}};
    while (!record.empty()) {
        const std::size_t colon = record.find(':');
        uint64_t length = 0;
        // The colon test must come first, as the others use its position. With "5:renew1:l" the
        // colon is at 1 and 10 - 1 - 1 = 8 bytes follow, enough for 5; the prefix removed is then
        // 7 bytes and "1:l" remains. A length past the end refuses the whole record.
        if (colon == std::string_view::npos ||
            !ParseUnsigned(record.substr(0, colon), record.size(), length) ||
            record.size() - colon - 1 < length) {
            return std::nullopt;
        }
        fields.elements.push_back(
            RespReply{RespType::Bulk, std::string(record.substr(colon + 1, length)), 0, {}});
        record.remove_prefix(colon + 1 + length);
    }
    ShareEntry entry;
    if (DecodeEntryFields(fields, "", entry) != EntryDecode::Ok) {
        return std::nullopt;
    }
    return entry;
}
