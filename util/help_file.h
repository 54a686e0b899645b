// Where the help file is: looked for once at start-up, in the home folder and then in its
// "help" subfolder. A help file put there later is not seen.
#pragma once

#include <optional>
#include <string>

inline constexpr const char* HelpFileName = "newshelp.hlp";
inline constexpr const char* HelpSubfolderFileName = "help\\newshelp.hlp";

// The full path of the help file found at start-up; none when there was none.
extern std::optional<std::string> HelpFilePath;

// Sets HelpFilePath: HomeDir joined with "newshelp.hlp" when that file exists, else with
// "help\newshelp.hlp" when that one exists, else none. REQUIRES: HomeDir is set.
void FindHelpFile();
