#include "fixture.h"
#include "tools/peer.h"
