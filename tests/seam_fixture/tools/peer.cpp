#include "tools/peer.h"
