#include "dupes/list_change.h"

#include <cstdint>

#include "util/unsigned_decimal.h"

namespace {

void PutInt(std::string& out, int32_t value) {
    const auto u = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first whatever the machine's order: 258 is written as 02 01 00 00.
        out += static_cast<char>((u >> (8 * i)) & 0xFF);
    }
}

void PutText(std::string& out, std::string_view text) {
    PutInt(out, static_cast<int32_t>(text.size()));
    out += text;
}

// Reads the fields of a payload in order; any read past its end fails the whole read.
class Fields {
  public:
    explicit Fields(std::string_view payload) : rest(payload) {}

    bool Int(int32_t& Out) {
        if (rest.size() < 4) {
            return false;
        }
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) {
            // Going through unsigned char keeps a byte such as 0xFF at 255 where plain char is
            // signed.
            u |= uint32_t{static_cast<unsigned char>(rest[i])} << (8 * i);
        }
        rest.remove_prefix(4);
        Out = static_cast<int32_t>(u);
        return true;
    }
    // A text holding no zero byte (a stored text never does).
    bool Text(std::string& Out) {
        int32_t size = 0;
        // The length must fit in what is left, or the remove_prefix below would run past the end.
        if (!Int(size) || size < 0 || static_cast<std::size_t>(size) > rest.size()) {
            return false;
        }
        Out.assign(rest.substr(0, static_cast<std::size_t>(size)));
        rest.remove_prefix(static_cast<std::size_t>(size));
        // Callers intern through c_str(), which would silently shorten a text at a zero byte. On
        // failure Out is already overwritten.
        return Out.find('\0') == std::string::npos;
    }
    bool AtEnd() const { return rest.empty(); }

  private:
    std::string_view rest;
};

void PutEntry(std::string& out, const DupeEntry& entry) {
    PutInt(out, entry.lines);
    PutText(out, entry.text);
    PutText(out, entry.from);
}

struct NamedEntry {
    int32_t lines = -1;
    std::string key;
    std::string from;
};

bool TakeEntry(Fields& fields, NamedEntry& Out) {
    // The && chain reads left to right, which must stay the order PutEntry writes.
    return fields.Int(Out.lines) && fields.Text(Out.key) && fields.Text(Out.from);
}

}  // namespace

void StampedChange(std::string& Out, const DupeEntry& entry, bool added, int32_t ageCounter) {
    Out.assign(1, added ? 'A' : 'S');
    PutInt(Out, entry.stamp);
    PutInt(Out, ageCounter);
    PutEntry(Out, entry);
}

void RemovedChange(std::string& Out, const DupeEntry& entry) {
    Out.assign(1, 'R');
    PutEntry(Out, entry);
}

void PurgedChange(std::string& Out, int32_t shift, int32_t ageCounter) {
    Out.assign(1, 'P');
    PutInt(Out, shift);
    PutInt(Out, ageCounter);
}

std::string JournalHeader(const JournalOwner& owner) {
    std::string out(1, 'H');
    PutText(out, owner.list);
    PutText(out, owner.home);
    PutText(out, std::to_string(owner.generation));
    return out;
}

std::optional<JournalOwner> ReadJournalHeader(std::string_view payload) {
    if (payload.empty() || payload[0] != 'H') {
        return std::nullopt;
    }
    Fields fields(payload.substr(1));
    JournalOwner owner;
    std::string generation;
    if (!fields.Text(owner.list) || !fields.Text(owner.home) || !fields.Text(generation) ||
        !fields.AtEnd()) {
        return std::nullopt;
    }
    std::optional<uint64_t> number =
        ParseUnsignedDecimal(generation, INT64_MAX, LeadingZeros::Refused);
    if (!number) {
        return std::nullopt;
    }
    owner.generation = *number;
    return owner;
}

bool ApplyListChange(TDupeStringManager& list, std::string_view payload) {
    if (payload.empty()) {
        return false;
    }
    const char kind = payload[0];
    Fields fields(payload.substr(1));
    TStringManager& strings = list.strings();
    switch (kind) {
        case 'A':
        case 'S': {
            int32_t stamp = 0;
            int32_t ageCounter = 0;
            NamedEntry named;
            if (!fields.Int(stamp) || !fields.Int(ageCounter) || !TakeEntry(fields, named) ||
                !fields.AtEnd()) {
                return false;
            }
            InternedStr from = strings.Intern(named.from.c_str())->text;
            InternedStr key = strings.Intern(named.key.c_str())->text;
            DupeEntry* e = list.FindExact(key, from, named.lines);
            if (e == nullptr) {
                e = list.InsertEntry(key, from, named.lines);
            }
            e->stamp = stamp;
            list.ageCounter = ageCounter;
            return true;
        }
        case 'R': {
            NamedEntry named;
            if (!TakeEntry(fields, named) || !fields.AtEnd()) {
                return false;
            }
            StringNode* from = strings.Find(named.from.c_str());
            StringNode* key = strings.Find(named.key.c_str());
            if (from != nullptr && key != nullptr) {
                if (DupeEntry* e = list.FindExact(key->text, from->text, named.lines)) {
                    list.DropEntry(e);
                }
            }
            return true;
        }
        case 'P': {
            int32_t shift = 0;
            int32_t ageCounter = 0;
            if (!fields.Int(shift) || !fields.Int(ageCounter) || !fields.AtEnd()) {
                return false;
            }
            list.PurgeBy(shift, ageCounter);
            return true;
        }
        default:
            return false;
    }
}
