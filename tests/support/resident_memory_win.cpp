/*
 * Asks the system for the process's memory counters and turns working set bytes into whole
 * kilobytes, rounded down.
 */
#include "tests/support/resident_memory_win.h"

#include <psapi.h>

uint64_t ResidentKb(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(process, &counters, sizeof counters)) {
        return 0;
    }
    return counters.WorkingSetSize / 1024;
}
