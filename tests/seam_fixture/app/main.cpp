#include "coord/window_win.h"
#include "dialogs/ids.h"
#include "util/display_win.h"
