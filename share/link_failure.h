// What the sharing link does with a failure, and what it tells the user: one place that
// sorts every reply and lost link. A refusal of the login or of the server's ACL
// (WRONGPASS, NOAUTH, NOPERM) or of a link over TLS (the server's certificate, a client
// certificate, a server that does not speak TLS) stops sharing until something changes;
// anything else (a lost link, a time-out, a server that cannot serve now, an error on one
// of the group's keys) is tried again after a back-off. The words never hold the
// password: a login's failure arrives in the client's own words, and other texts are the
// server's words about a command and a key.
#pragma once

#include <cstdint>
#include <string>

#include "redis/redis_connection.h"

// A failure as the link met it: the client's error, the command it came from ("AUTH"
// for the login) and, when the command was on one of the group's keys, that key.
struct LinkFailure {
    RedisError error;
    std::string command;
    std::string key;
};

enum class LinkVerdict {
    Retry,   // try again after the back-off
    Refuse,  // stop until the settings change, the user asks, or the refusal's wait
    Quiet    // an interrupt: the link is being stopped or changed; nothing to say
};

struct LinkJudgement {
    LinkVerdict verdict = LinkVerdict::Retry;
    std::string words;  // what happened, for the notice line and the trace
};

// passwordUnreadable: the stored password could not be read (it is scrambled and no
// key phrase is set), so the login went without it.
LinkJudgement JudgeLinkFailure(const LinkFailure& failure, const std::string& group,
                               bool passwordUnreadable);

// The back-off after a retried failure: the first delay, then twice the last, up to max.
uint32_t NextRetryDelayMs(uint32_t lastMs, uint32_t firstMs, uint32_t maxMs);

// "1 s", "30 s", "5 min", "250 ms": a delay as the notice line says it.
std::string DelayText(uint64_t ms);
