// The benchmark's clock: the performance counter, which all processes of the machine share,
// so that the peers' start and end times can be compared.
#pragma once

#include <cstdint>

#include "util/win32.h"

// Counter ticks now.
inline int64_t Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// A span of counter ticks in microseconds.
inline double Microseconds(int64_t ticks) {
    static const double perSecond = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    return static_cast<double>(ticks) * 1e6 / perSecond;
}
