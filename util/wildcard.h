// Matching a file name against a pattern of the old short-name kind ("*.txt", "a?c"),
// letters compared after folding to lower case.
#pragma once

#include <string_view>

// True when name matches pattern. A "?" takes one character but never a point; a "*"
// takes every character up to the next point of the name or its end and never gives any
// back, so "a*c" does not match "abc" and "*.c" does not match "a.b.c". A pattern that
// starts with "*.*" matches every name.
bool MatchWildcard(std::string_view name, std::string_view pattern);
