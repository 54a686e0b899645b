// The one way in to <windows.h>.
#pragma once

#include <windows.h>
