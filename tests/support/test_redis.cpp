#include "tests/support/test_redis.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

std::string ReadFirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

std::optional<TestRedis> TestRedis::FromEnvironment(std::string& whyNotOut) {
    const char* dir = std::getenv("HARVEX_REDIS_DIR");
    const char* script = std::getenv("HARVEX_REDIS_SCRIPT");
    if (dir == nullptr || script == nullptr) {
        whyNotOut = "HARVEX_REDIS_DIR and HARVEX_REDIS_SCRIPT are not set (run through ctest)";
        return std::nullopt;
    }
    TestRedis redis;
    redis.dir = dir;
    redis.script = script;
    const std::string port = ReadFirstLine(redis.dir + "/port");
    redis.port = static_cast<uint16_t>(std::atoi(port.c_str()));
    if (redis.port == 0) {
        whyNotOut = "no port in " + redis.dir + "/port";
        return std::nullopt;
    }
    return redis;
}

std::string TestRedis::Password(const std::string& user) const {
    return ReadFirstLine(dir + "/" + user + ".pass");
}

RedisEndpoint TestRedis::Endpoint(const std::string& user) const {
    RedisEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = port;
    endpoint.user = user;
    endpoint.password = Password(user);
    endpoint.connectTimeoutMs = 2000;
    endpoint.replyTimeoutMs = 5000;
    return endpoint;
}

RedisResult TestRedis::Admin(const RedisCommand& command) const {
    RedisConnection connection;
    if (std::optional<RedisError> failed = connection.Open(Endpoint("admin"))) {
        return RedisResult{RespReply{}, failed};
    }
    return connection.Run(command);
}

bool TestRedis::Control(const std::string& command) const {
    std::istringstream words(command);
    std::string verb;
    std::string mode;
    words >> verb >> mode;
    const std::string line = "sh '" + script + "' " + verb + " '" + dir + "' " + mode;
    return std::system(line.c_str()) == 0;
}
