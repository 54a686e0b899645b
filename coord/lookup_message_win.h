// DupeLookupMsg: the number of the registered message "harvex_dupemgr_lookup", with which
// an instance collects its Test answer. Set once at start-up.
#pragma once

#include "util/win32.h"

extern UINT DupeLookupMsg;
