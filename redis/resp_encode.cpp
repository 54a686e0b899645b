#include "redis/resp_encode.h"

void AppendCommand(std::string& out, const RedisCommand& command) {
    // One allocation for the whole command: an argument of many megabytes is copied once.
    std::size_t size = 16;
    for (const std::string& argument : command) {
        size += argument.size() + 24;
    }
    out.reserve(out.size() + size);
    out += '*';
    out += std::to_string(command.size());
    out += "\r\n";
    for (const std::string& argument : command) {
        out += '$';
        out += std::to_string(argument.size());
        out += "\r\n";
        out += argument;
        out += "\r\n";
    }
}
