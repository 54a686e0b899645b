// How the link sorts each failure (retry or stop) and what it says, and its back-off.
#include "share/link_failure.h"

#include <gtest/gtest.h>

namespace {

// In this table the verdict follows the error kind: Refused stops the link, TryAgain and Failed
// are retried, and Interrupted is Quiet. The text, command and key shape the words alone.
TEST(LinkFailureTest, OnlyARefusedLoginOrACLStopsAndEachSaysWhatToChange) {
    struct Case {
        RedisErrorKind kind;
        const char* text;
        // When this is true the words must name the command and the key before the text, as in
        // "the server answered XADD on harvex:g:adds: READONLY". The first row has false and its
        // text stands by itself.
        bool fromServer;
        const char* command;
        const char* key;
        // This changes the words, not the verdict: the two WRONGPASS rows differ in nothing else,
        // and both stop the link.
        bool unreadable;
        LinkVerdict verdict;
        const char* said;
    };
    const Case cases[] = {
        {RedisErrorKind::TryAgain, "receive: no answer in time", false, "XADD", "harvex:g:adds",
         false, LinkVerdict::Retry, "receive: no answer in time"},
        {RedisErrorKind::TryAgain, "READONLY You can't write against a read only replica.", true,
         "XADD", "harvex:g:adds", false, LinkVerdict::Retry,
         "the server answered XADD on harvex:g:adds: READONLY You can't write"},
        {RedisErrorKind::TryAgain, "MISCONF Redis is configured to save RDB snapshots", true, "SET",
         "harvex:g:epoch", false, LinkVerdict::Retry, "on harvex:g:epoch: MISCONF"},
        {RedisErrorKind::Failed, "WRONGTYPE Operation against a key holding the wrong kind", true,
         "XREAD", "harvex:g:adds", false, LinkVerdict::Retry, "XREAD on harvex:g:adds: WRONGTYPE"},
        {RedisErrorKind::Failed, "the server did not take the login (it answered ERR)", false,
         "AUTH", "", false, LinkVerdict::Retry, "did not take the login (it answered ERR)"},
        {RedisErrorKind::Refused, "the server did not take the login: WRONGPASS", false, "AUTH", "",
         false, LinkVerdict::Refuse, "the password is wrong"},
        {RedisErrorKind::Refused, "the server did not take the login: WRONGPASS", false, "AUTH", "",
         true, LinkVerdict::Refuse, "stored scrambled and no key phrase is set to read it"},
        {RedisErrorKind::Refused, "NOAUTH Authentication required.", true, "SET", "harvex:g:epoch",
         false, LinkVerdict::Refuse, "the server wants a login and none is set"},
        {RedisErrorKind::Refused,
         "NOPERM this user has no permissions to access one of the keys used as arguments", true,
         "SET", "harvex:g:epoch", false, LinkVerdict::Refuse,
         "the server's ACL does not let this user at the keys of group g (harvex:g:*)"},
        {RedisErrorKind::Refused, "NOPERM this user has no permissions to run the 'xadd' command",
         true, "XADD", "harvex:g:adds", false, LinkVerdict::Refuse,
         "the server's ACL lacks the command xadd (+xadd"},
        {RedisErrorKind::Interrupted, "interrupted", false, "XREAD", "", false, LinkVerdict::Quiet,
         ""},
    };
    for (const Case& c : cases) {
        // The group is passed beside the failure because the words may need it: a refused key is
        // reported as the pattern harvex:g:*, wider than the one key that failed.
        const LinkJudgement j = JudgeLinkFailure(
            LinkFailure{RedisError{c.kind, c.text, c.fromServer}, c.command, c.key}, "g",
            c.unreadable);
        EXPECT_EQ(j.verdict, c.verdict) << c.text;
        // A part of the words is enough here, so a row need not fix the whole sentence.
        EXPECT_NE(j.words.find(c.said), std::string::npos) << c.text << " -> " << j.words;
    }
}

// The command is AUTH and the password is marked unreadable, which would otherwise lead to words
// about the password. The TLS refusal carried in the error must win over both.
TEST(LinkFailureTest, ARefusedTlsLinkStopsInItsOwnWordsEvenAtTheLogin) {
    TlsRefusal refusal;
    refusal.kind = TlsRefusalKind::Expired;
    refusal.date = "2020-01-02";
    const std::string text = TlsRefusalText(refusal);
    const LinkJudgement j = JudgeLinkFailure(
        LinkFailure{RedisError{RedisErrorKind::Refused, text, false, refusal}, "AUTH", ""}, "g",
        true);
    EXPECT_EQ(j.verdict, LinkVerdict::Refuse);
    // The words are compared whole, so advice about the password added after the refusal would
    // fail the test.
    EXPECT_EQ(j.words, "the TLS link was refused: " + text);
}

TEST(LinkFailureTest, TheBackOffDoublesFromItsFirstDelayUpToItsCap) {
    uint32_t delay = 0;
    std::vector<uint32_t> delays;
    for (int i = 0; i < 8; ++i) {
        // Each delay is fed back as the previous one, and 0 means there was none yet, which gives
        // the first delay. After 16000 the doubling would give 32000, so the cap of 30000 takes
        // over and stays.
        delay = NextRetryDelayMs(delay, 1000, 30000);
        delays.push_back(delay);
    }
    EXPECT_EQ(delays, (std::vector<uint32_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000, 30000}));
    // The unit follows the size: 300000 ms reads as minutes, 30000 ms as seconds, and 400 ms stays
    // in milliseconds.
    EXPECT_EQ(DelayText(30000), "30 s");
    EXPECT_EQ(DelayText(300000), "5 min");
    EXPECT_EQ(DelayText(400), "400 ms");
}

}  // namespace
