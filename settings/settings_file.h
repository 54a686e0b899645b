// The settings file: every setting is read into its process-wide value once at start-up
// and written back once at exit.
#pragma once

// Fills every setting from the settings file (defaults for what it lacks).
void LoadSettings();
// Writes every setting back, when LoadSettings has run.
void SaveSettings();
