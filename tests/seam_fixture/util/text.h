// Portable text helpers.
#pragma once

#include <string>
