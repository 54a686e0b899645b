// The service's window.
#pragma once

#include "coord/service.h"
#include "window/window.h"
