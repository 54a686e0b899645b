/*
 * Applies entries from other coordinators to the running subject and file lists. Texts are first
 * interned in the string table of the list concerned, because the lists compare and keep interned
 * strings. A removal only looks texts up, and AppliedBatch ends a run of calls with a sweep of
 * that table.
 */
#include "share/dupe_lists_target.h"

#include <string>

#include "dupes/dupe_list.h"

namespace {

TDupeStringManager* ListOf(ListKind list) {
    return list == ListKind::File ? FileList : SubjectList;
}

InternedStr Intern(TDupeStringManager& list, std::string_view text) {
    // The view is copied because Intern takes a C string and a view need not end in a NUL.
    return list.strings().Intern(std::string(text).c_str())->text;
}

}  // namespace

void DupeListsTarget::AddShared(ListKind list, std::string_view text, std::string_view poster,
                                int32_t lines) {
    TDupeStringManager& l = *ListOf(list);
    const InternedStr from = Intern(l, poster);
    const InternedStr key = Intern(l, text);
    if (statistics == nullptr) {
        l.Add(key, from, lines);
        return;
    }
    l.PurgeIfFull();
    // Asked before Add: afterwards the entry would be found whether it was new or not.
    const bool isNew = l.Lookup(key, from, lines, false) == nullptr;
    statistics->AddedByOthers(list, *l.Add(key, from, lines), isNew);
}

void DupeListsTarget::RenewShared(ListKind list, std::string_view text, std::string_view poster,
                                  int32_t lines) {
    TDupeStringManager& l = *ListOf(list);
    const InternedStr from = Intern(l, poster);
    l.Test(Intern(l, text), from, lines, true);
}

void DupeListsTarget::ForgetShared(ListKind list, std::string_view text, std::string_view poster,
                                   int32_t lines) {
    TDupeStringManager& l = *ListOf(list);
    // Only texts the table holds can name a held entry: nothing is interned for a look.
    StringNode* key = l.strings().Find(std::string(text).c_str());
    StringNode* from = l.strings().Find(std::string(poster).c_str());
    // A text missing from the table means that no entry can carry it.
    if (key == nullptr || from == nullptr) {
        return;
    }
    if (DupeEntry* entry = l.FindExact(key->text, from->text, lines)) {
        l.RemoveEntry(entry);
    }
}

void DupeListsTarget::AppliedBatch() {
    SubjectList->strings().SweepIfGrown();
}
