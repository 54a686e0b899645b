#include "util/display_win.h"

#include <commctrl.h>
