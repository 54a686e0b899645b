// A Win32 helper beside the portable ones.
#pragma once

#include "util/win32.h"
