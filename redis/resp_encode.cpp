#include "redis/resp_encode.h"

void AppendCommand(std::string& out, const RedisCommand& command) {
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
