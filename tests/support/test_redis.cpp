#include "tests/support/test_redis.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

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
    if (dir == nullptr) {
        whyNotOut = "HARVEX_REDIS_DIR is not set (run through ctest)";
        return std::nullopt;
    }
    return FromFolder(dir, whyNotOut);
}

std::optional<TestRedis> TestRedis::FromFolder(const std::string& dir, std::string& whyNotOut) {
    TestRedis redis;
    redis.dir = dir;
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
    // Through the fixture's supervisor, which runs the script natively, so that this works
    // from under Wine as well.
    const std::string request = dir + "/request";
    const std::string answer = dir + "/answer";
    // An answer left over from an earlier command would be taken for this one's.
    std::remove(answer.c_str());
    {
        // Written under another name and renamed once the stream is closed, so the supervisor does
        // not pick up half a command.
        std::ofstream out(request + ".tmp", std::ios::binary | std::ios::trunc);
        out << command << "\n";
        if (!out) {
            return false;
        }
    }
    if (std::rename((request + ".tmp").c_str(), request.c_str()) != 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string code = ReadFirstLine(answer);
        // An empty line means no answer yet, or a file created but not filled; both wait for the
        // next look.
        if (!code.empty()) {
            std::remove(answer.c_str());
            return code == "0";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
