// A process that uses the settings file the way the coordinator does, for the tests that
// need a process of its own: "unloaded" saves without loading first; "saves" loads and
// then saves over and over until it is killed, switching dupe.count between 222 and 333
// and changing every colour each time, so that each save rewrites much of the file.
#include <cstring>

#include "dupes/dupe_settings.h"
#include "settings/settings_file.h"
#include "settings/settings_values.h"

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "unloaded") == 0) {
        SaveSettings();
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "saves") == 0) {
        LoadSettings();
        for (;;) {
            cfg::dupe::count = cfg::dupe::count == 222 ? 333 : 222;
            for (std::size_t slot = 0; slot < cfg::color.size(); ++slot) {
                cfg::color[slot] = static_cast<ColorRef>(cfg::dupe::count + slot);
                cfg::color_i[slot] = static_cast<ColorRef>(cfg::dupe::count - slot);
            }
            SaveSettings();
        }
    }
    return 2;
}
