// The peer program's commands.
#pragma once

#include "coord/service.h"
