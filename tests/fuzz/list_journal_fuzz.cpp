// A list's journal on any bytes: reading it applies the records that check out, stops at
// the first that does not (or that is no change), and never goes past the file; writing
// the records it took to a new journal and reading that gives the same list.
//
// Input: one byte choosing the list's flags and size, then the journal's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dupes/list_change.h"
#include "tests/dupes/list_snapshot.h"
#include "tests/fuzz/fuzz_file.h"
#include "tests/support/file_bytes.h"
#include "util/journal.h"

namespace {

const int32_t Sizes[] = {2048, 0, 1, 4, 100};

struct FuzzList {
    explicit FuzzList(uint8_t choice) {
        NaString = strings.Intern("n/a")->text;
        list.flags = choice & 3u;
        list.SetSize(Sizes[(choice >> 2) % 5]);
    }
    TStringManager strings{sizeof(StringNode), 4};
    TDupeStringManager list{strings};
};

// Applies the journal at path; the records taken go to taken.
JournalReadResult Apply(TDupeStringManager& list, const std::string& path,
                        std::vector<std::string>& taken) {
    JournalReadResult read;
    if (ReadJournal(
            path,
            [&](std::string_view payload) {
                if (!ApplyListChange(list, payload)) {
                    return false;
                }
                taken.emplace_back(payload);
                return true;
            },
            read)) {
        std::abort();
    }
    return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static const std::string input = FuzzScratchPath("input.jnl");
    static const std::string rewritten = FuzzScratchPath("rewritten.jnl");
    const uint8_t choice = data[0];
    if (!WriteFileBytes(input, std::string(reinterpret_cast<const char*>(data + 1), size - 1))) {
        std::abort();
    }
    FuzzList first(choice);
    std::vector<std::string> taken;
    const JournalReadResult read = Apply(first.list, input, taken);
    if (read.wholeBytes > read.fileBytes || read.fileBytes != size - 1 ||
        read.records != taken.size() ||
        (read.end == JournalEnd::Clean) != (read.wholeBytes == read.fileBytes)) {
        std::abort();
    }

    Journal journal;
    if (journal.Create(rewritten)) {
        std::abort();
    }
    for (const std::string& record : taken) {
        journal.Append(record);
    }
    if (journal.Close()) {
        std::abort();
    }
    const std::string applied = ListSnapshot(first.list);  // before NaString changes
    FuzzList second(choice);
    std::vector<std::string> again;
    const JournalReadResult reread = Apply(second.list, rewritten, again);
    if (reread.end != JournalEnd::Clean || again != taken || ListSnapshot(second.list) != applied) {
        std::abort();
    }
    return 0;
}
