// The name of this computer, as the system gives it (gethostname, GetComputerName). One
// implementation per platform.
#pragma once

#include <string>

// Empty when the system gives none.
std::string ComputerName();
