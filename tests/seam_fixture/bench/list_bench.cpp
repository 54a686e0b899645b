#include "tests/dupes/fixture.h"
