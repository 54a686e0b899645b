// Path texts of the platform's form, taken apart and put together as text only (nothing
// here looks at the disk): backslash separators, an optional drive letter and colon.
#pragma once

#include <string>
#include <string_view>

// directory and name with a backslash between them, unless directory already ends in a
// backslash or a colon ("C:\" + "a.hlp" is "C:\a.hlp", "C:" + "a.hlp" is "C:a.hlp"). An
// empty directory gets the backslash too.
std::string JoinPath(std::string_view directory, std::string_view name);

// Appends ".\" to an empty text or one that ends in a colon, else a backslash unless the
// text already ends in one. Returns text.
std::string& AppendBackslash(std::string& text);

// The drive and directory of first with the name and extension of second, each split as
// the platform splits a path (a slash separates as a backslash does).
std::string MergePathName(std::string_view first, std::string_view second);

// True when the part of name from its last point on equals extension (which includes the
// point), ignoring case. A name without a point never matches.
bool HasExtension(std::string_view name, std::string_view extension);

// The part of path after its last backslash; the whole path when there is none.
std::string_view FileNamePart(std::string_view path);

// The part of path up to and including its last backslash; empty when there is none.
std::string DirectoryPart(std::string_view path);
