/*
 * Defines the shared home directory text, which is empty until set.
 */
#include "util/home_dir.h"

std::string HomeDir;
