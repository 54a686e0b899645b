// The check front: the one entry point for duplicate checks of subjects and file names.
// Each call goes to the coordinator while the process's DefaultClient is connected and
// runs on the process's own SubjectList and FileList otherwise; the choice is made anew
// on every call, and the front never tries to connect. An Add that the client could not
// deliver (it disconnected on the way) goes to the local list. Advise means something only
// to a coordinator: without one it does nothing.
//
// REQUIRES for the local case: CreateDupeLists has run, and the subject and from of every
// info are handles of the lists' string table (from is NaString when not given).
// Whether a check is wanted at all (the "Reject duplicates" settings) is the caller's
// decision.
#pragma once

#include <string_view>

#include "dupes/item_info.h"

// Returns whether the subject of the info is a duplicate; renew refreshes a found entry.
bool TestSubject(const ItemInfo& info, bool renew);
void AddSubject(const ItemInfo& info);
void AdviseSubject(const ItemInfo& info);

// The same for a file name; locally the name is interned first, even when the answer is
// not a duplicate.
bool TestFile(std::string_view fileName, const ItemInfo& info, bool renew);
void AddFile(std::string_view fileName, const ItemInfo& info);
void AdviseFile(std::string_view fileName, const ItemInfo& info);

// Tests the file that the info's subject names (FileNameFromSubject); returns false when
// it names none.
bool TestFileInSubject(const ItemInfo& info, bool renew);
