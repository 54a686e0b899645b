// A list on the records.
#pragma once

#include "protocol/records.h"
