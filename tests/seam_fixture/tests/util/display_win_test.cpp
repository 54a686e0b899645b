#include "util/display_win.h"
