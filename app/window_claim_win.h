// TWindowClaim: a coordinator's claim on the place its main window opens at, so that a
// second coordinator on the same display (another Wine prefix, to Windows another
// machine, whose windows this one cannot see) opens beside it rather than exactly on it.
// A claim is a file named after the place, made new and deleted when its handle closes
// (at the end, or when the process is killed), in a folder all coordinators of the
// display share: the Unix /tmp under Wine (Z:\tmp), else the user's temporary folder.
#pragma once

#include <cstdint>
#include <string>

#include "util/win32.h"

class TWindowClaim {
  public:
    TWindowClaim() = default;
    TWindowClaim(const TWindowClaim&) = delete;
    TWindowClaim& operator=(const TWindowClaim&) = delete;
    ~TWindowClaim() { Release(); }

    // Claims the place at left, top: false when another coordinator holds it. A claim
    // that cannot be made at all (no folder to make it in) counts as made.
    bool Take(int32_t left, int32_t top);
    void Release();

  private:
    HANDLE file = INVALID_HANDLE_VALUE;
};
