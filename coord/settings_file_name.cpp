/*
 * Gives callers a string literal with static lifetime, never to be freed.
 */
#include "coord/settings_file_name.h"

const char* SettingsFileName() {
    return "kvncoord.ini";
}
