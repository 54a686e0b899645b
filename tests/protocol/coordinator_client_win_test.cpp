// The client over the real Win32 transport, against a stand-in coordinator in this
// process: the records as they arrive through the mailslots, the lookup message, a
// window without mailslots, a coordinator that goes and comes back, and one that hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "protocol/coordinator_client.h"
#include "tests/protocol/stand_in_coordinator_win.h"

namespace {

std::unique_ptr<CoordinatorClient> NewClient(std::optional<std::string_view> name) {
    return std::make_unique<CoordinatorClient>(MakeSystemTransport(), name);
}

RequestItem Info(std::string_view subject) {
    RequestItem item;
    item.subject = subject;
    item.from = "n/a";
    return item;
}

TEST(CoordinatorClientWin, HelloOnConnectCarriesOurProcessAndServerName) {
    StandInCoordinator coord;
    auto unnamed = NewClient(std::nullopt);
    ASSERT_TRUE(unnamed->IsConnected());
    auto hellos = coord.Hellos();
    ASSERT_EQ(hellos.size(), 1u);
    EXPECT_EQ(hellos[0].processId, GetCurrentProcessId());
    EXPECT_EQ(hellos[0].connected, 1);
    EXPECT_EQ(FieldText(hellos[0].serverName), "ServerNotSpecified");

    // A name equal to the one already announced sends nothing, so the count stays at 1. A
    // different name sends a second hello.
    unnamed->SetServerName("ServerNotSpecified");
    EXPECT_EQ(coord.Hellos().size(), 1u);
    unnamed->SetServerName("news.example.org");
    hellos = coord.Hellos();
    ASSERT_EQ(hellos.size(), 2u);
    EXPECT_EQ(FieldText(hellos[1].serverName), "news.example.org");
}

TEST(CoordinatorClientWin, TwoClientsWriteIntoTheSameSlotsAtOnce) {
    StandInCoordinator coord;
    auto first = NewClient("first");
    auto second = NewClient("second");
    EXPECT_TRUE(first->IsConnected());
    EXPECT_TRUE(second->IsConnected());  // the slots are shared for writing
    // The first client made becomes DefaultClient, and making a second one does not replace it.
    EXPECT_EQ(DefaultClient, first.get());
    first->SendLogLine("from the first");
    second->SendLogLine("from the second");
    const auto logs = coord.Logs();
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(FieldText(logs[0].text), "from the first");
    EXPECT_EQ(FieldText(logs[1].text), "from the second");
    EXPECT_EQ(coord.Hellos().size(), 2u);
}

TEST(CoordinatorClientWin, LongLogLineArrivesAsItsFirst255Characters) {
    StandInCoordinator coord;
    auto client = NewClient("log");
    std::string line;
    // The letters cycle through the alphabet, so a shifted or wrongly cut text would not match.
    // Index 254, the last one kept, is 'a' + 254 % 26, which is 'u'; the 45 characters after it
    // are dropped.
    for (int i = 0; i < 300; ++i) {
        line += static_cast<char>('a' + i % 26);
    }
    client->SendLogLine(line);
    const auto logs = coord.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(FieldText(logs[0].text), line.substr(0, 255));
}

TEST(CoordinatorClientWin, TestGetsTheAnswerToItsOwnRecord) {
    StandInCoordinator coord;
    auto client = NewClient("test");
    const RequestItem info = Info("Re: some.subject");
    EXPECT_FALSE(client->Test(ListKind::Subject, "Re: some.subject", info, true));
    client->Add(ListKind::Subject, "Re: some.subject", info);
    EXPECT_TRUE(client->Test(ListKind::Subject, "Re: some.subject", info, true));
    // This name lacks the "Re: " and was never added, so the answer is no.
    EXPECT_FALSE(client->Test(ListKind::File, "some.subject", info, false));
    // Each of the three Tests sends one lookup message. The Add only writes a record, which makes
    // four requests but three lookups.
    EXPECT_EQ(coord.Lookups(), 3);
    const auto requests = coord.Requests();
    ASSERT_EQ(requests.size(), 4u);
    // The last Test shows the mapping: ListKind::File arrives as 2, the false flag as renew 0, and
    // the subject comes from info, not from the name asked about.
    EXPECT_EQ(requests[3].listKind, 2);
    EXPECT_EQ(requests[3].renew, 0);
    EXPECT_EQ(FieldText(requests[3].subjectText), "Re: some.subject");
    EXPECT_TRUE(client->IsConnected());
}

// More records than the request slot holds, read only after the writer has filled it: the
// writes that find the slot full wait for room and go on as soon as it is read, each
// record arriving once and in the order written.
TEST(CoordinatorClientWin, WritesIntoAFullSlotWaitForRoomAndLoseNothing) {
    StandInCoordinator coord;
    auto client = NewClient("filler");
    ASSERT_TRUE(client->IsConnected());
    constexpr int Records = 400;
    std::vector<DupeRequest> seen;
    auto reader = std::async(std::launch::async, [&] {
        // Gives the writer a head start, so that the slot is full before the first read.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // The deadline ends the loop if a record is lost, so the size check below fails instead of
        // the test hanging.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (seen.size() < Records && std::chrono::steady_clock::now() < until) {
            // Requests returns all records so far, so seen is replaced, not appended to.
            seen = coord.Requests();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    for (int i = 0; i < Records; ++i) {
        const std::string name = "fill " + std::to_string(i);
        client->Add(ListKind::Subject, name, Info(name));
    }
    // The reader thread writes seen, so this thread may look at it only after get has returned.
    reader.get();
    EXPECT_TRUE(client->IsConnected());
    EXPECT_FALSE(client->Losses().Any());
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(Records));
    for (int i = 0; i < Records; ++i) {
        EXPECT_EQ(FieldText(seen[i].nameText), "fill " + std::to_string(i));
    }
}

TEST(CoordinatorClientWin, WindowWithoutMailslotsLeavesTheClientUnconnected) {
    StandInCoordinator coord(false);
    auto client = NewClient("nobody");
    EXPECT_FALSE(client->IsConnected());
    EXPECT_FALSE(client->Connect());
}

TEST(CoordinatorClientWin, NoWindowLeavesTheClientUnconnected) {
    auto client = NewClient("alone");
    EXPECT_FALSE(client->IsConnected());
}

TEST(CoordinatorClientWin, LostCoordinatorDisconnectsAndARestartedOneIsReached) {
    auto coord = std::make_unique<StandInCoordinator>();
    auto client = NewClient("lost");
    ASSERT_TRUE(client->IsConnected());
    // Window and slots go while the client still counts itself connected; the Test below is what
    // meets the loss.
    coord.reset();
    const RequestItem info = Info("gone.rar");
    // Without a coordinator the answer is "not a duplicate", and the connection is dropped.
    EXPECT_FALSE(client->Test(ListKind::File, "gone.rar", info, false));
    EXPECT_FALSE(client->IsConnected());

    coord = std::make_unique<StandInCoordinator>();
    ASSERT_TRUE(client->Connect());
    client->Add(ListKind::File, "gone.rar", info);
    EXPECT_TRUE(client->Test(ListKind::File, "gone.rar", info, false));
    const auto hellos = coord->Hellos();
    ASSERT_EQ(hellos.size(), 1u);
    EXPECT_EQ(hellos[0].connected, 1);
    client.reset();
    const auto goodbye = coord->Hellos();
    ASSERT_EQ(goodbye.size(), 2u);
    EXPECT_EQ(goodbye[1].connected, 0);
}

TEST(CoordinatorClientWin, HungCoordinatorIsGivenUpAfterTheWaitLikeALostOne) {
    StandInCoordinator coord;
    auto client = NewClient("patient");
    ASSERT_TRUE(client->IsConnected());
    coord.HangLookups();
    const RequestItem info = Info("stuck.nfo");
    // Test runs on a thread of its own, so this one can limit how long it waits for it.
    auto test = std::async(std::launch::async, [&] {
        return client->Test(ListKind::Subject, "stuck.nfo", info, false);
    });
    // Far longer than the wait, so that only a Test without a bound fails here.
    const bool ended =
        test.wait_for(std::chrono::milliseconds(LookupWaitMs * 4)) == std::future_status::ready;
    // Release comes before the assertion: a failed ASSERT returns, and the destructor of a future
    // from std::async waits for its task, which could still be stuck in the lookup.
    coord.Release();
    ASSERT_TRUE(ended) << "the Test still waits for the hung coordinator";
    EXPECT_FALSE(test.get());
    EXPECT_FALSE(client->IsConnected());
    const auto hellos = coord.Hellos();
    ASSERT_EQ(hellos.size(), 2u);
    EXPECT_EQ(hellos[1].connected, 0);  // the goodbye
}

}  // namespace
