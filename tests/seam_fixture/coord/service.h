// The portable service.
#pragma once

#include "dupes/list.h"
