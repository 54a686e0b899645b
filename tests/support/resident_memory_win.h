// The resident memory (working set) of another process, for the benchmarks and the soak
// that watch a coordinator's memory over a long run.
#pragma once

#include <cstdint>

#include "util/win32.h"

// The working set of the process, in kilobytes; 0 when it cannot be read.
// REQUIRES: process was opened with PROCESS_QUERY_INFORMATION and PROCESS_VM_READ.
uint64_t ResidentKb(HANDLE process);
