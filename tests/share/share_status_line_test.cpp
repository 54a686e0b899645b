// The sharing notice line: what it says in each state of the link.
#include <gtest/gtest.h>

#include <string>

#include "share/share_engine.h"

// Builds ShareStatus values by hand and compares the line made from each with the exact text
// expected. While connecting, the line gives the entries waiting, then the dropped ones if there
// are some, then the problem if one is known. Once refused, it gives just the reason.
TEST(ShareStatusLine, SaysTheStateTheOutboxAndWhatWasDropped) {
    struct Case {
        ShareStatus status;
        std::string line;
    };
    auto status = [](ShareLinkState state, std::size_t waiting, uint64_t dropped,
                     std::string problem) {
        ShareStatus s;
        s.state = state;
        s.outboxWaiting = waiting;
        s.outboxDropped = dropped;
        s.problem = std::move(problem);
        return s;
    };
    // A count of 1 reads "1 entry" and 20 reads "20 entries"; the dropped part appears only in the
    // case with 3.
    const Case cases[] = {
        {status(ShareLinkState::Connecting, 1, 0, ""),
         "Sharing: waiting for the server (1 entry in the outbox)"},
        {status(ShareLinkState::Connecting, 20, 0, "connection refused"),
         "Sharing: waiting for the server (20 entries in the outbox): connection refused"},
        {status(ShareLinkState::Connecting, 1000, 3, "timed out"),
         "Sharing: waiting for the server (1000 entries in the outbox), 3 entries dropped as "
         "the outbox was full: timed out"},
        {status(ShareLinkState::Refused, 0, 0, "the password is wrong"),
         "Sharing: stopped: the password is wrong"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShareStatusLine(c.status), c.line);
    }
}
