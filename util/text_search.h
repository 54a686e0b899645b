// Finding a text inside another without regard to the case of letters, fast enough to
// run over every entry of a duplicate list: windows of the haystack are compared in full
// only where a rolling value of their last four characters already agrees.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The position of the first occurrence of needle in haystack, letters compared after
// folding to lower case and all other bytes exactly; none when it does not occur. An
// empty needle occurs at the start of any non-empty haystack; an empty haystack holds
// nothing.
std::optional<std::size_t> FindTextNoCase(std::string_view needle, std::string_view haystack);
