// Wire records.
#pragma once

#include <cstdint>

#include "util/text.h"
