// One reply of a Redis server in its RESP2 form: a simple string, an error, an integer,
// a bulk string, nil, or an array of replies. A bulk string or an array larger than the
// decoder allows is kept as Oversized with its length (or count) only, so that the reply
// around it stays whole and its reader can skip just that part.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class RespType : uint8_t { Simple, Error, Integer, Bulk, Oversized, Nil, Array };

struct RespReply {
    RespType type = RespType::Nil;
    std::string text;                 // Simple, Error and Bulk
    int64_t integer = 0;              // Integer; the length or count of an Oversized one
    std::vector<RespReply> elements;  // Array

    bool IsArray() const { return type == RespType::Array; }
    bool IsText() const { return type == RespType::Simple || type == RespType::Bulk; }
};
