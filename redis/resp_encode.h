// A Redis command in the form a server reads it: an array of bulk strings, so that any
// byte may stand in an argument (no quoting, no way for a text to end the command).
#pragma once

#include <string>
#include <vector>

using RedisCommand = std::vector<std::string>;

// Appends command, encoded, to out.
void AppendCommand(std::string& out, const RedisCommand& command);
