#include "tests/support/test_share_settings.h"

ShareSettings ShareSettingsOn(const TestRedis& redis, const std::string& group) {
    ShareSettings s;
    s.host = "127.0.0.1";
    s.port = redis.Port();
    s.user = "harvex";
    s.password = redis.Password("harvex");
    s.group = group;
    return s;
}

ShareSettings ShareSettingsThrough(const TestSentinels& sentinels, const std::string& group) {
    ShareSettings s;
    s.sentinels = sentinels.SentinelList();
    s.masterName = sentinels.MasterName();
    s.sentinelUser = "harvex";
    s.sentinelPassword = sentinels.LookupPassword();
    s.user = "harvex";
    s.password = sentinels.DataLogin("harvex").password;
    s.group = group;
    return s;
}
