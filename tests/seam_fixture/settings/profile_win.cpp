#include "dupes/list.h"
#include "util/win32.h"
