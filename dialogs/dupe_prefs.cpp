#include "dialogs/dupe_prefs.h"

#include "dupes/dupe_list.h"
#include "dupes/dupe_settings.h"
#include "util/signed_decimal.h"

DupePrefs CurrentDupePrefs() {
    DupePrefs prefs;
    prefs.subject = {cfg::dupe::enabled != 0, cfg::dupe::save != 0, cfg::dupe::from != 0,
                     cfg::dupe::lines != 0, cfg::dupe::count};
    prefs.file = {cfg::dupe_file::enabled != 0, cfg::dupe_file::save != 0,
                  cfg::dupe_file::from != 0, cfg::dupe_file::lines != 0, cfg::dupe_file::count};
    return prefs;
}

void StoreDupePrefs(const DupePrefs& prefs) {
    cfg::dupe::enabled = prefs.subject.enabled ? 1 : 0;
    cfg::dupe::save = prefs.subject.save ? 1 : 0;
    cfg::dupe::from = prefs.subject.from ? 1 : 0;
    cfg::dupe::lines = prefs.subject.lines ? 1 : 0;
    cfg::dupe::count = prefs.subject.count;
    cfg::dupe_file::enabled = prefs.file.enabled ? 1 : 0;
    cfg::dupe_file::save = prefs.file.save ? 1 : 0;
    cfg::dupe_file::from = prefs.file.from ? 1 : 0;
    cfg::dupe_file::lines = prefs.file.lines ? 1 : 0;
    cfg::dupe_file::count = prefs.file.count;
    ApplyDupeSettings();
}

int32_t CountFromField(std::string_view field) {
    return ParseSignedDecimal(field.substr(0, CountFieldChars));
}
