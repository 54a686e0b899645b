/*
 * Turns a list file into Adds in two stages, and empties a list. ReadImportFile parses the whole
 * file into memory before a list is touched, so a wrong line or a read error leaves nothing half
 * imported, and ImportRefusal words the reason. ImportEntries then interns the parsed texts in the
 * list's own string table and adds the entries in file order. ImportEntries and ClearList both
 * leave the sweep of that table to their end, when their loops no longer use a handle.
 */
#include "dupes/list_tools.h"

#include <cstdio>

#include "dupes/line_reader.h"
#include "dupes/list_file.h"
#include "dupes/list_line.h"

namespace {

std::string TextOf(std::string_view field, bool escaped) {
    std::string text;
    if (escaped) {
        DecodeListText(field, text);
    } else {
        text.assign(field.substr(0, MaxListText));
    }
    return text;
}

bool Blank(const std::string& line) {
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

// The line as a message shows it: control characters as '?', cut with "...".
std::string Shown(std::string line) {
    // Without this, a line ending in CR LF would show a stray '?' at its end.
    while (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    std::string shown;
    for (char c : line.substr(0, BadTextChars)) {
        // The cast matters where char is signed: a byte such as 0xC3 would be negative there and
        // turn into '?'.
        shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
    }
    return line.size() > BadTextChars ? shown + "..." : shown;
}

}  // namespace

ListImport ReadImportFile(const std::string& path) {
    ListImport import;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        import.unreadable = LastFileError(path);
        return import;
    }
    LineReader reader(file, MaxListLine);
    std::string line;
    std::size_t number = 0;
    while (reader.Next(line)) {
        // Blank lines are counted too, so the number in a refusal is the line's place in the file.
        ++number;
        if (Blank(line)) {
            continue;
        }
        ListLine parsed;
        if (number > MaxImportLines || !ParseListLine(line, parsed)) {
            import.badLine = number;
            import.badText = Shown(line);
            import.entries.clear();
            break;
        }
        ImportedEntry entry;
        entry.key = TextOf(parsed.key, parsed.escaped);
        if (parsed.hasPoster) {
            entry.poster = TextOf(parsed.poster, parsed.escaped);
        }
        // Values below -1 collapse to -1, the field's default: -7 becomes -1, while 0 and 25 stay.
        entry.lines = parsed.lines < -1 ? -1 : parsed.lines;
        import.entries.push_back(std::move(entry));
    }
    // A read error can end the loop just as the end of the file does, so a partly read file must
    // be told apart here. A wrong line found before it takes precedence.
    if (std::ferror(file) != 0 && !import.badLine) {
        import.unreadable = LastFileError(path);
        import.entries.clear();
    }
    std::fclose(file);
    return import;
}

std::string ImportRefusal(const ListImport& import) {
    if (import.unreadable) {
        return "The file could not be read: " + Describe(*import.unreadable);
    }
    if (import.badLine == 0) {
        return "";
    }
    return "This is not a list file: line " + std::to_string(import.badLine) +
           " is no entry (a list file's line is a positive number, a blank and a text):\n\n" +
           import.badText + "\n\nNothing was imported.";
}

ImportCounts ImportEntries(
    TDupeStringManager& list, const std::vector<ImportedEntry>& entries,
    const std::function<void(const char* key, const char* poster, int32_t lines)>& added) {
    ImportCounts counts;
    TStringManager& strings = list.strings();
    for (const ImportedEntry& entry : entries) {
        const InternedStr from =
            entry.poster ? strings.Intern(entry.poster->c_str())->text : NaString;
        const InternedStr key = strings.Intern(entry.key.c_str())->text;
        // Purging comes before the lookup, so an entry that the purge drops is counted as added
        // and not as already there.
        list.PurgeIfFull();
        if (list.Lookup(key, from, entry.lines, false) != nullptr) {
            ++counts.alreadyThere;
        } else {
            ++counts.added;
        }
        list.Add(key, from, entry.lines);
        if (added) {
            added(key, from, entry.lines);
        }
    }
    // The sweep waits until after the loop because key and from are plain locals there, which a
    // sweep does not see as kept.
    strings.SweepIfGrown();
    return counts;
}

std::size_t ClearList(TDupeStringManager& list) {
    std::vector<DupeEntry*> entries;
    for (DupeEntry* e = list.FirstEntry(); e != nullptr; e = TDupeStringManager::NextEntry(e)) {
        entries.push_back(e);
    }
    // The pointers were gathered first so that the walk never has to step on from an entry already
    // removed.
    for (DupeEntry* e : entries) {
        list.RemoveEntry(e);
    }
    list.strings().SweepIfGrown();
    return entries.size();
}
