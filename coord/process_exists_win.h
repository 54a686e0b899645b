// Whether a process with a given id runs now, as the platform tells it.
#pragma once

#include <cstdint>

// True while the process runs, and for a process this one may not look at (it runs);
// false for an id no process has, and for a process that has ended.
bool ProcessRuns(uint32_t processId);
