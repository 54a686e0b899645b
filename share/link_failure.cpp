/*
 * Turns a failed command into a verdict and the words for the user, and works out how long to wait
 * before the next try. JudgeLinkFailure sorts by the kind of error and hands refusals to Refusal,
 * which looks for the most telling cause first. Nothing here keeps state: the caller passes the
 * last delay back in to get the next one.
 */
#include "share/link_failure.h"

#include <algorithm>

namespace {

// The name quoted in a reply such as "NOPERM this user has no permissions to run the
// 'xadd' command", or empty.
std::string QuotedName(const std::string& text) {
    const std::size_t open = text.find('\'');
    if (open == std::string::npos) {
        return {};
    }
    const std::size_t close = text.find('\'', open + 1);
    // A quoted stretch of more than 64 characters is not taken for a command name.
    if (close == std::string::npos || close - open - 1 > 64) {
        return {};
    }
    return text.substr(open + 1, close - open - 1);
}

std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

LinkJudgement Refusal(const LinkFailure& f, const std::string& group, bool passwordUnreadable) {
    const std::string& text = f.error.text;
    if (f.error.tls) {
        return {LinkVerdict::Refuse, "the TLS link was refused: " + text};
    }
    // Without a space find gives npos, and the whole text is the code.
    const std::string code = text.substr(0, text.find(' '));
    // Must come before the plain AUTH and NOAUTH cases, which would blame a wrong or absent
    // password for one that could not be read.
    if (passwordUnreadable && (f.command == "AUTH" || code == "NOAUTH")) {
        return {LinkVerdict::Refuse,
                "the password is stored scrambled and no key phrase is set to read it, so the "
                "login went without it (set the key phrase, or type the password again in "
                "the Sharing dialog)"};
    }
    if (f.command == "AUTH" || code == "WRONGPASS") {
        return {LinkVerdict::Refuse,
                "the password is wrong, or the user does not exist or is off (the server "
                "refused the login)"};
    }
    if (code == "NOAUTH") {
        return {LinkVerdict::Refuse,
                "the server wants a login and none is set (set the user and password)"};
    }
    if (text.find("key") != std::string::npos) {
        return {LinkVerdict::Refuse,
                "the server's ACL does not let this user at the keys of group " + group +
                    " (harvex:" + group + ":*)"};
    }
    // The server's own naming wins over the command sent: 'xadd' in the reply gives "+xadd" in the
    // advice.
    std::string command = QuotedName(text);
    if (command.empty()) {
        command = Lower(f.command);
    }
    return {LinkVerdict::Refuse, "the server's ACL lacks the command " + command + " (+" + command +
                                     " in the user's ACL line)"};
}

}  // namespace

LinkJudgement JudgeLinkFailure(const LinkFailure& f, const std::string& group,
                               bool passwordUnreadable) {
    switch (f.error.kind) {
        case RedisErrorKind::Interrupted:
            return {LinkVerdict::Quiet, "interrupted"};
        case RedisErrorKind::Refused:
            return Refusal(f, group, passwordUnreadable);
        case RedisErrorKind::TryAgain:
        case RedisErrorKind::Failed:
            break;
    }
    if (!f.error.fromServer || f.command == "AUTH") {
        return {LinkVerdict::Retry, f.error.text};  // the client's own words
    }
    return {LinkVerdict::Retry, "the server answered " + f.command +
                                    (f.key.empty() ? std::string() : " on " + f.key) + ": " +
                                    f.error.text};
}

// With first 1000 and max 60000 the delays run 1000, 2000, 4000 up to 32000, then 60000, since
// 32000 is at least half of max. Comparing with the half before doubling also keeps the product
// from overflowing.
uint32_t NextRetryDelayMs(uint32_t lastMs, uint32_t firstMs, uint32_t maxMs) {
    if (lastMs == 0) {
        return std::min(firstMs, maxMs);
    }
    return lastMs >= maxMs / 2 ? maxMs : lastMs * 2;
}

// Rounds to the nearest unit: 1500 gives "2 s", 119999 gives "120 s", and 120000 gives "2 min".
std::string DelayText(uint64_t ms) {
    if (ms < 1000) {
        return std::to_string(ms) + " ms";
    }
    if (ms < 120000) {
        return std::to_string((ms + 500) / 1000) + " s";
    }
    return std::to_string((ms + 30000) / 60000) + " min";
}
