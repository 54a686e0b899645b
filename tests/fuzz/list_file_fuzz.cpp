// The list file reader on any bytes, and the round trip: whatever a file gave the list,
// saving it and loading the saved file gives the same entries in the same order (so the
// same answers), and saving that again writes the same bytes.
//
// Input: one byte choosing the list's flags and size, then the file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dupes/list_file.h"
#include "tests/dupes/list_snapshot.h"
#include "tests/fuzz/fuzz_file.h"
#include "tests/support/file_bytes.h"

namespace {

const int32_t Sizes[] = {2048, 0, 1, 4, 100};

// A list of its own (the process-wide ones are not needed) on a small string table.
struct FuzzList {
    explicit FuzzList(uint8_t choice) {
        NaString = strings.Intern("n/a")->text;
        list.flags = choice & 3u;
        list.SetSize(Sizes[(choice >> 2) % 5]);
    }
    TStringManager strings{sizeof(StringNode), 4};
    TDupeStringManager list{strings};
};

// The largest stamp of the entries, 0 for none.
int32_t LargestStamp(TDupeStringManager& list) {
    int32_t largest = 0;
    for (DupeEntry* e = list.FirstEntry(); e != nullptr; e = TDupeStringManager::NextEntry(e)) {
        largest = e->stamp > largest ? e->stamp : largest;
    }
    return largest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static const std::string input = FuzzScratchPath("input.lst");
    static const std::string saved = FuzzScratchPath("saved.lst");
    const uint8_t choice = data[0];
    if (!WriteFileBytes(input, std::string(reinterpret_cast<const char*>(data + 1), size - 1))) {
        std::abort();
    }

    FuzzList first(choice);
    LoadList(first.list, input);
    const std::string loaded = ListSnapshot(first.list);
    const int32_t largest = LargestStamp(first.list);
    if (SaveList(first.list, saved)) {
        std::abort();
    }
    const std::string bytes = ReadFileBytes(saved);

    FuzzList second(choice);
    LoadList(second.list, saved);
    // A file can lift ageCounter above every stamp it leaves (a line merged into a
    // later one with a smaller stamp); the saved file has no place for that.
    std::string expected = loaded;
    expected.replace(0, expected.find('\n'), "ageCounter " + std::to_string(largest));
    if (ListSnapshot(second.list) != expected) {
        std::abort();
    }
    if (SaveList(second.list, saved) || ReadFileBytes(saved) != bytes) {
        std::abort();
    }
    return 0;
}
