// The name of the coordinator's settings file, handed to the settings module: a bare file
// name, which the profile functions look for in the Windows directory.
#pragma once

// Returns "kvncoord.ini".
const char* SettingsFileName();
