/*
 * Remembers a list's entries by address, walks the list again later and poisons those no longer
 * linked, until Unpoison lifts it. Departed entries are only compared by address, never read.
 */
#include "tests/dialogs/released_entries.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define POISON(address, size) ((void)(address), (void)(size))
#define UNPOISON(address, size) ((void)(address), (void)(size))
#endif

TReleasedEntries::TReleasedEntries(TDupeStringManager& list) : list(list) {
    for (DupeEntry* e = list.FirstEntry(); e != nullptr; e = TDupeStringManager::NextEntry(e)) {
        seen.insert(e);
    }
}

std::size_t TReleasedEntries::PoisonDeparted() {
    std::unordered_set<DupeEntry*> still;
    for (DupeEntry* e = list.FirstEntry(); e != nullptr; e = TDupeStringManager::NextEntry(e)) {
        still.insert(e);
    }
    std::size_t count = 0;
    for (DupeEntry* e : seen) {
        // The remembered set is not trimmed, so a second call counts the same departed entries
        // again.
        if (!still.contains(e)) {
            POISON(e, sizeof(DupeEntry));
            poisoned.push_back(e);
            ++count;
        }
    }
    return count;
}

void TReleasedEntries::Unpoison() {
    for (DupeEntry* e : poisoned) {
        UNPOISON(e, sizeof(DupeEntry));
    }
    // Emptied so that the destructor's own call does not repeat the work.
    poisoned.clear();
}
