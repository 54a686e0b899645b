// Sharing settings that reach the tests' own servers, as a test or a benchmark starts
// from: the one redis-server, or the master that the sentinels name, logged in as user
// harvex in group. The caller sets the rest (stream length, time-outs) to its needs.
#pragma once

#include <string>

#include "share/share_link_settings.h"
#include "tests/support/test_redis.h"
#include "tests/support/test_sentinels.h"

ShareSettings ShareSettingsOn(const TestRedis& redis, const std::string& group);
ShareSettings ShareSettingsThrough(const TestSentinels& sentinels, const std::string& group);
