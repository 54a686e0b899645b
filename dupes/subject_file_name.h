// The rule that finds the file name a subject announces: the run of name characters
// (letters, digits and . ~ ` ! @ # $ % ^ &) around the subject's first full stop.
#pragma once

#include <string>
#include <string_view>

// Whether the byte is a name character; every other byte separates names.
bool IsFileNameChar(unsigned char c);

// Returns the run of name characters that holds the subject's first full stop: the name
// characters right before it, the full stop, and everything after it up to the next
// separator (later full stops included). Empty when the subject has no full stop, and
// when the run is longer than 255 characters: a cut run would name no real file and could
// match another one's first 255 characters.
std::string FileNameFromSubject(std::string_view subject);
