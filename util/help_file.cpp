/*
 * Tries the two help file names under HomeDir in order and keeps the first that exists.
 */
#include "util/help_file.h"

#include "util/file_system_win.h"
#include "util/home_dir.h"
#include "util/path_text.h"

std::optional<std::string> HelpFilePath;

void FindHelpFile() {
    // Cleared first, so a repeated call that finds nothing leaves no stale path.
    HelpFilePath.reset();
    for (const char* name : {HelpFileName, HelpSubfolderFileName}) {
        if (FileExistsIn(HomeDir, name)) {
            HelpFilePath = JoinPath(HomeDir, name);
            return;
        }
    }
}
