#include "tests/support/test_tls_redis.h"

#include <cstdlib>
#include <fstream>

std::optional<TestTlsRedis> TestTlsRedis::FromEnvironment(std::string& whyNotOut) {
    const char* dir = std::getenv("HARVEX_TLS_REDIS_DIR");
    if (dir == nullptr) {
        whyNotOut = "HARVEX_TLS_REDIS_DIR is not set (run through ctest)";
        return std::nullopt;
    }
    TestTlsRedis redis;
    redis.dir = dir;
    if (redis.Port("good") == 0) {
        whyNotOut = "no port in " + redis.Path("good.port");
        return std::nullopt;
    }
    return redis;
}

std::string TestTlsRedis::Line(const std::string& file) const {
    std::ifstream in(Path(file));
    std::string line;
    std::getline(in, line);
    return line;
}

uint16_t TestTlsRedis::Port(const std::string& server) const {
    return static_cast<uint16_t>(std::atoi(Line(server + ".port").c_str()));
}

RedisEndpoint TestTlsRedis::Endpoint(const std::string& server, const std::string& user) const {
    RedisEndpoint endpoint;
    endpoint.host = "127.0.0.1";
    endpoint.port = Port(server);
    endpoint.user = user;
    endpoint.password = Line(user + ".pass");
    endpoint.connectTimeoutMs = 2000;
    endpoint.replyTimeoutMs = 5000;
    endpoint.tls = true;
    endpoint.tlsOptions.caFile = Path("ca.pem");
    return endpoint;
}

RedisResult TestTlsRedis::Admin(const std::string& server, const RedisCommand& command) const {
    RedisEndpoint endpoint = Endpoint(server, "admin");
    const int adminPort = std::atoi(Line(server + ".admin-port").c_str());
    if (adminPort > 0) {
        endpoint.port = static_cast<uint16_t>(adminPort);
        endpoint.tls = false;
    }
    RedisConnection connection;
    if (std::optional<RedisError> failed = connection.Open(endpoint)) {
        return RedisResult{RespReply{}, failed};
    }
    return connection.Run(command);
}
