/*
 * Turns an entry into editor fields and the fields back into values for the list. ApplyEntryForm
 * reads the form through ReadEntryForm, then replaces the opened entry.
 */
#include "dialogs/dupe_entry_form.h"

#include "util/signed_decimal.h"

namespace {

std::string Cut(const std::string& text, std::size_t chars) {
    return text.substr(0, chars);
}

}  // namespace

DupeEntryForm FormForEntry(const DupeEntry* entry) {
    DupeEntryForm form;
    if (entry == nullptr) {
        return form;
    }
    form.text = entry->text != nullptr ? entry->text : "";
    if (entry->from != nullptr && entry->from != NaString) {
        form.specifyFrom = true;
        form.from = entry->from;
    }
    // Zero is a real count and shows as "0"; -1 leaves the field empty and unspecified.
    if (entry->lines >= 0) {
        form.specifyLines = true;
        form.lines = std::to_string(entry->lines);
    }
    return form;
}

DupeEntryValues ReadEntryForm(const DupeEntryForm& form) {
    DupeEntryValues values{Cut(form.text, EntryTextChars), "n/a", -1};
    if (form.specifyFrom) {
        std::string from = Cut(form.from, EntryFromChars);
        if (!from.empty()) {
            values.from = std::move(from);
        }
    }
    if (form.specifyLines) {
        // " -12x" gives -12; a specified but empty field gives 0, not the -1 of an unspecified
        // one.
        values.lines = ParseSignedDecimal(Cut(form.lines, EntryLinesChars));
    }
    return values;
}

DupeEntry* ApplyEntryForm(TDupeStringManager& list, const TDupeEntryWatch* opened,
                          const DupeEntryForm& form) {
    DupeEntryValues values = ReadEntryForm(form);
    // Removal comes before AddText, which could otherwise match the opened entry and renew it
    // rather than add the typed values as new.
    if (opened != nullptr && opened->Entry() != nullptr) {
        list.RemoveEntry(opened->Entry());
    }
    return list.AddText(values.text.c_str(), values.from.c_str(), values.lines);
}
