// A list for the tests.
#pragma once

#include "dupes/list.h"
