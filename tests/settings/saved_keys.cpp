/*
 * Builds the list of expected names in two steps: fixed names split out of one text, then numbered
 * names made in loops. The order of the result is part of what it promises, so a new key belongs
 * at its place in the sequence.
 */
#include "tests/settings/saved_keys.h"

#include <sstream>

std::vector<std::string> SavedKeyNames() {
    // The pieces join into one string, so each needs its blank at the end; without it the last
    // name of a line would fuse with the first of the next.
    const char* keys =
        "misc.viewer_enable misc.maintain_newsrc log.enabled log.subject log.name log.comments "
        "log.toosmall log.toobig log.dupefile log.dupesubject log.mime log.trim_old_logs "
        "dupe.enabled dupe.save dupe.count dupe.from dupe.lines dupe_file.enabled dupe_file.save "
        "dupe_file.count dupe_file.from dupe_file.lines dupe_file.in_subject miscpref.minlines "
        "miscpref.pathexpand miscpref.caseconvert miscpref.maxlines miscpref.nodatathresh "
        "disconnect.nodata disconnect.dupefile disconnect.delete disconnect.nomask "
        "disconnect.lockout_file disconnect.lockout_host disconnect.lockout_xref auth.name "
        "autosave.pointers autosave.everything misc.loadxrefheaders misc.maxxref "
        "encryption.enable encryption.key miscpref.style fbbs.format fbbs.83 fbbs.name "
        "browse.sci browse.else browse.rec browse.comp browse.biz browse.alt";
    std::vector<std::string> names;
    std::istringstream words(keys);
    for (std::string key; words >> key;) {
        names.push_back(key);
    }
    for (int slot = 0; slot < 6; ++slot) {
        names.push_back("header_column_width." + std::to_string(slot));
    }
    // The two kinds alternate: color.0, color_i.0, color.1, color_i.1 and so on up to 19.
    for (int slot = 0; slot < 20; ++slot) {
        names.push_back("color." + std::to_string(slot));
        names.push_back("color_i." + std::to_string(slot));
    }
    for (int slot = 0; slot < 16; ++slot) {
        names.push_back("custom_color." + std::to_string(slot));
    }
    names.push_back("color_revision.color_revision");
    return names;
}
