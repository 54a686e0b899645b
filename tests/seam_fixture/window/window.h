// The window layer.
#pragma once

#include "util/win32.h"
