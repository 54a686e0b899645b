#include "tests/support/test_sentinels.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

std::optional<TestSentinels> TestSentinels::FromEnvironment(std::string& whyNotOut) {
    const char* dir = std::getenv("HARVEX_SENTINEL_DIR");
    const char* script = std::getenv("HARVEX_SENTINEL_SCRIPT");
    if (dir == nullptr || script == nullptr) {
        whyNotOut = "HARVEX_SENTINEL_DIR or HARVEX_SENTINEL_SCRIPT is not set (run through ctest)";
        return std::nullopt;
    }
    return FromFolder(dir, script, whyNotOut);
}

std::optional<TestSentinels> TestSentinels::FromFolder(const std::string& dir,
                                                       const std::string& script,
                                                       std::string& whyNotOut) {
    TestSentinels s;
    s.dir = dir;
    s.script = script;
    s.sentinels = s.Read("sentinels");
    s.masterName = s.Read("master_name");
    if (s.sentinels.empty() || s.masterName.empty()) {
        whyNotOut = "no sentinels or master name in " + s.dir;
        return std::nullopt;
    }
    return s;
}

std::string TestSentinels::Read(const std::string& file) const {
    std::ifstream in(dir + "/" + file);
    std::string line;
    std::getline(in, line);
    return line;
}

SentinelSetup TestSentinels::Setup() const {
    SentinelSetup setup;
    setup.sentinels = ParseSentinelList(sentinels).sentinels;
    setup.masterName = masterName;
    setup.user = "harvex";
    setup.password = LookupPassword();
    return setup;
}

std::string TestSentinels::LookupPassword() const {
    return Read("lookup.pass");
}

RedisEndpoint TestSentinels::DataLogin(const std::string& user) const {
    RedisEndpoint endpoint;
    endpoint.user = user;
    endpoint.password = Read(user + ".pass");
    endpoint.connectTimeoutMs = 2000;
    endpoint.replyTimeoutMs = 5000;
    return endpoint;
}

uint16_t TestSentinels::NodePort(int n) const {
    return static_cast<uint16_t>(std::atoi(Read("node" + std::to_string(n) + "/port").c_str()));
}

RedisEndpoint TestSentinels::NodeEndpoint(int n) const {
    RedisEndpoint endpoint = DataLogin("admin");
    endpoint.host = "127.0.0.1";
    endpoint.port = NodePort(n);
    return endpoint;
}

bool TestSentinels::Script(const std::string& words) const {
    const std::string command = "sh '" + script + "' " + words;
    return std::system(command.c_str()) == 0;
}

RedisResult TestSentinels::SentinelAdmin(int n, const RedisCommand& command) const {
    const SentinelSetup setup = Setup();
    if (n < 1 || static_cast<std::size_t>(n) > setup.sentinels.size()) {
        return RedisResult{RespReply{}, RedisError{RedisErrorKind::Failed, "no such sentinel"}};
    }
    RedisEndpoint endpoint = DataLogin("admin");
    endpoint.host = setup.sentinels[n - 1].host;
    endpoint.port = setup.sentinels[n - 1].port;
    endpoint.user = "peer";
    endpoint.password = Read("peer.pass");
    RedisConnection connection;
    if (std::optional<RedisError> failed = connection.Open(endpoint)) {
        return RedisResult{RespReply{}, failed};
    }
    return connection.Run(command);
}

int TestSentinels::MasterNode() const {
    for (int s = 1; s <= 3; ++s) {
        RedisResult r = SentinelAdmin(s, {"SENTINEL", "get-master-addr-by-name", masterName});
        if (r.error || !r.reply.IsArray() || r.reply.elements.size() != 2) {
            continue;
        }
        const int port = std::atoi(r.reply.elements[1].text.c_str());
        for (int n = 1; n <= 3; ++n) {
            if (NodePort(n) == port) {
                return n;
            }
        }
    }
    return 0;
}

bool TestSentinels::Kill(int n) const {
    return Script("kill '" + dir + "' " + std::to_string(n));
}

bool TestSentinels::Pause(int n) const {
    return Script("pause '" + dir + "' " + std::to_string(n));
}

bool TestSentinels::Resume(int n) const {
    return Script("resume '" + dir + "' " + std::to_string(n));
}

bool TestSentinels::Up(int n) const {
    return Script("up '" + dir + "' " + std::to_string(n));
}

bool TestSentinels::AwaitReplicas(int ms) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        const int master = MasterNode();
        if (master != 0) {
            RedisConnection connection;
            if (!connection.Open(NodeEndpoint(master))) {
                const RedisResult info = connection.Run({"INFO", "replication"});
                const std::string& text = info.reply.text;
                std::size_t online = 0;
                for (std::size_t at = text.find("state=online"); at != std::string::npos;
                     at = text.find("state=online", at + 1)) {
                    ++online;
                }
                if (!info.error && text.find("role:master") != std::string::npos && online >= 2) {
                    return true;
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}
