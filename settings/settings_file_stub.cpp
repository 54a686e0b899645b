#include "settings/settings_file.h"

// Placeholder until the settings file module lands: every setting keeps its default.
void LoadSettings() {}
void SaveSettings() {}
