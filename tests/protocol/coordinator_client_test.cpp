// The client's protocol logic against a coordinator in memory: what it sends, when, and
// how it connects, loses and finds the coordinator again.
#include "protocol/coordinator_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/fake_coordinator.h"

namespace {

// Reads a value at a fixed byte offset, so a test pins the layout of the bytes sent rather than
// the field names. The memcpy avoids an unaligned or wrongly typed read; T must be a plain type
// that can be copied bytewise.
template <typename T>
T At(const void* record, std::size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const char*>(record) + offset, sizeof value);
    return value;
}

// The last parameter is an end index, not a count: from 18 to 256 looks at bytes 18 to 255. An
// empty range gives true. The tests start it at the text's length, so that the terminator and the
// filler are both covered.
bool ZeroFrom(const char* field, std::size_t from, std::size_t size) {
    for (std::size_t i = from; i < size; ++i) {
        if (field[i] != '\0') {
            return false;
        }
    }
    return true;
}

// With no name given, the client still has to fill the field, and sends a placeholder. The hello
// goes out from the constructor: the test never calls Connect.
TEST(CoordinatorClient, AnnouncesItselfOnConnectWithoutAServerName) {
    FakeCoordinator coord;
    CoordinatorClient client(MakeFake(coord, 77));
    EXPECT_TRUE(client.IsConnected());
    ASSERT_EQ(coord.hellos.size(), 1u);
    const HelloRecord& hello = coord.hellos[0];
    EXPECT_EQ(At<uint32_t>(&hello, 0), 77u);
    EXPECT_EQ(At<uint32_t>(&hello, 4), 0u);  // no window yet
    EXPECT_EQ(At<int32_t>(&hello, 8), 1);
    EXPECT_EQ(FieldText(hello.serverName), "ServerNotSpecified");
    // The placeholder is 18 characters long, so index 18 is its terminator.
    EXPECT_TRUE(ZeroFrom(hello.serverName, 18, TextFieldSize));
    // The name field starts at 12 and takes 256 bytes, so 268 is the first byte after it.
    EXPECT_EQ(At<uint32_t>(&hello, 268), 0u);
    EXPECT_EQ(coord.opens, (std::array<int, 3>{1, 1, 1}));
}

// DefaultClient is shared by the whole process, so this test needs every earlier client to have
// ended, which the first assertion checks.
TEST(CoordinatorClient, FirstClientStaysDefaultUntilItEnds) {
    FakeCoordinator coord;
    ASSERT_EQ(DefaultClient, nullptr);
    {
        CoordinatorClient first(MakeFake(coord), "first");
        CoordinatorClient second(MakeFake(coord), "second");
        EXPECT_EQ(DefaultClient, &first);
    }
    // Locals end in reverse order: second goes while first is still the default and must leave the
    // pointer alone, then first clears it.
    EXPECT_EQ(DefaultClient, nullptr);
    CoordinatorClient later(MakeFake(coord), "later");
    EXPECT_EQ(DefaultClient, &later);
}

// The window is looked for before any slot is opened, hence three zero counts. A failed
// constructor leaves a usable object, and a later Connect on it sends the first hello.
TEST(CoordinatorClient, StaysUnconnectedWithoutAWindow) {
    FakeCoordinator coord;
    coord.running = false;
    CoordinatorClient client(MakeFake(coord));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(coord.opens, (std::array<int, 3>{0, 0, 0}));
    coord.running = true;
    EXPECT_TRUE(client.Connect());
    EXPECT_EQ(coord.hellos.size(), 1u);
}

// Slots are opened in the order requests, hellos, logs, and the first failure ends the attempt.
// The hello must wait until all three are open.
TEST(CoordinatorClient, MissingSlotLeavesItUnconnectedAndKeepsTheOpenedOnes) {
    FakeCoordinator coord;
    coord.slotExists = {true, false, true};
    CoordinatorClient client(MakeFake(coord));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.Connect());
    EXPECT_TRUE(coord.hellos.empty());
    // Two attempts have run by now, the constructor's and the explicit one, so a count of 1 for
    // the first slot shows that its handle was kept between them.
    EXPECT_EQ(coord.opens, (std::array<int, 3>{1, 0, 0}));  // logs is never tried
    coord.slotExists[1] = true;
    EXPECT_TRUE(client.Connect());
    EXPECT_EQ(coord.opens, (std::array<int, 3>{1, 1, 1}));  // dupe is not opened again
    EXPECT_EQ(coord.hellos.size(), 1u);
}

// Another process holding a slot open: the client says what it can tell, not that no
// coordinator runs.
TEST(CoordinatorClient, ASlotHeldByAnotherProcessIsToldApartFromNoCoordinator) {
    FakeCoordinator coord;
    coord.running = false;
    CoordinatorClient client(MakeFake(coord));
    EXPECT_EQ(client.NotConnectedReason(), "no coordinator found");
    coord.running = true;
    coord.slotHeld = {true, false, false};
    EXPECT_FALSE(client.Connect());
    // The number in the text is the index of the slot held above, here the request slot.
    EXPECT_EQ(client.NotConnectedReason(),
              "the coordinator's window is there, but its mailslot 0 refuses writers");
    coord.slotHeld = {false, false, false};
    EXPECT_TRUE(client.Connect());
}

TEST(CoordinatorClient, ServerNameChangeSendsOneHelloOnlyWhenNew) {
    FakeCoordinator coord;
    CoordinatorClient client(MakeFake(coord), "news.example");
    client.SetServerName("news.example");
    // The name equals the one given to the constructor, so the constructor's hello remains the
    // sole one.
    EXPECT_EQ(coord.hellos.size(), 1u);
    client.SetServerName("other.example");
    ASSERT_EQ(coord.hellos.size(), 2u);
    EXPECT_EQ(FieldText(coord.hellos[1].serverName), "other.example");
    EXPECT_EQ(coord.hellos[1].connected, 1);

    // 300 characters are cut to 255, which leaves the last of the field's 256 bytes for the
    // terminator.
    const std::string longName(300, 's');
    client.SetServerName(longName);
    ASSERT_EQ(coord.hellos.size(), 3u);
    EXPECT_EQ(FieldText(coord.hellos[2].serverName), longName.substr(0, 255));
    // The uncut 300 characters must count as equal to the 255 already announced. Comparing them
    // without regard to the cut would send a fourth hello.
    client.SetServerName(longName);  // the same name once cut
    EXPECT_EQ(coord.hellos.size(), 3u);
}

// The new name has to be stored before the connection is tried: the single hello must already
// carry "b", with no second one to correct it.
TEST(CoordinatorClient, ServerNameChangeWhileUnconnectedTriesToConnect) {
    FakeCoordinator coord;
    coord.running = false;
    CoordinatorClient client(MakeFake(coord), "a");
    coord.running = true;
    client.SetServerName("b");
    EXPECT_TRUE(client.IsConnected());
    ASSERT_EQ(coord.hellos.size(), 1u);
    EXPECT_EQ(FieldText(coord.hellos[0].serverName), "b");
}

// The constructor sends the first hello with window 0 and the first SetWindow the second;
// repeating the same handle adds none.
TEST(CoordinatorClient, WindowIsAnnouncedOnce) {
    FakeCoordinator coord;
    CoordinatorClient client(MakeFake(coord));
    client.SetWindow(0x1234);
    client.SetWindow(0x1234);
    ASSERT_EQ(coord.hellos.size(), 2u);
    EXPECT_EQ(coord.hellos[1].window, 0x1234u);
}

TEST(CoordinatorClient, LogLineIsCutAt255AndZeroFilled) {
    FakeCoordinator coord;
    CoordinatorClient client(MakeFake(coord));
    const std::string longLine(300, 'x');
    client.SendLogLine(longLine);
    client.SendLogLine("short");
    ASSERT_EQ(coord.logs.size(), 2u);
    EXPECT_EQ(FieldText(coord.logs[0].text), longLine.substr(0, 255));
    EXPECT_EQ(FieldText(coord.logs[1].text), "short");
    EXPECT_TRUE(ZeroFrom(coord.logs[1].text, 5, TextFieldSize));
}

// Each part of the item gets its own byte pattern, so that a swapped, shifted or missing field
// shows up at its offset. Three texts of 256 bytes fill 0 to 767, the name handle follows at 768,
// the info block runs from 772 to 819, and the request's own numbers start at 820.
TEST(CoordinatorClient, RequestIsLaidOutByteForByte) {
    FakeCoordinator coord;
    CoordinatorClient client(MakeFake(coord), "srv");
    RequestItem item;
    item.subject = "Re: my file.zip (1/3)";
    item.from = "poster@example";
    // Nonzero on purpose: the checks at 772 and 776 expect zeros, and would prove nothing had
    // these been zero from the start.
    item.info.subject = 0x01020304;  // the sender's own handles stay at home
    item.info.from = 0x05060708;
    item.info.adviseKey = 0xA1B2C3D4;
    item.info.lines = 1234;
    for (int i = 0; i < 20; ++i) {
        item.info.opaque1[i] = static_cast<uint8_t>(i + 1);
    }
    std::memcpy(item.info.opaque2, "\x11\x22\x33\x44", 4);
    std::memcpy(item.info.opaque3, "\x55\x66\x77\x88\x99\xaa\xbb\xcc", 8);
    client.Advise(ListKind::File, "file.zip", item);

    ASSERT_EQ(coord.requests.size(), 1u);
    const DupeRequest& r = coord.requests[0];
    EXPECT_EQ(FieldText(r.nameText), "file.zip");
    EXPECT_TRUE(ZeroFrom(r.nameText, 8, TextFieldSize));
    EXPECT_EQ(FieldText(r.fromText), "poster@example");
    EXPECT_EQ(FieldText(r.subjectText), "Re: my file.zip (1/3)");
    EXPECT_EQ(At<uint32_t>(&r, 768), 0u);  // nameHandle
    EXPECT_EQ(At<uint32_t>(&r, 772), 0u);  // subject slot
    EXPECT_EQ(At<uint32_t>(&r, 776), 0u);  // from slot
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&r) + 780, item.info.opaque1, 20), 0);
    EXPECT_EQ(At<uint32_t>(&r, 800), 0xA1B2C3D4u);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&r) + 804, item.info.opaque2, 4), 0);
    EXPECT_EQ(At<int32_t>(&r, 808), 1234);
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&r) + 812, item.info.opaque3, 8), 0);
    // The process id, here the one MakeFake uses when the test names none.
    EXPECT_EQ(At<uint32_t>(&r, 820), 4242u);
    // Advise takes no renew argument and sends 1 by itself, as Add does; Test and SendRequest pass
    // on what the caller gives.
    EXPECT_EQ(At<int32_t>(&r, 824), 1);  // renew
    EXPECT_EQ(At<int32_t>(&r, 828), 2);  // File
    EXPECT_EQ(At<int32_t>(&r, 832), 0);  // result
    EXPECT_EQ(At<int32_t>(&r, 836), 3);  // Advise
    EXPECT_EQ(At<uint32_t>(&r, 840), 0u);
}

TEST(CoordinatorClient, RequestWithoutInfoOrWithLongTextsStaysInItsFields) {
    FakeCoordinator coord;
    CoordinatorClient client(MakeFake(coord));
    client.SendRequest(ListKind::Subject, std::string(400, 'n'), nullptr, false, DupeOp::Test);
    RequestItem item;
    const std::string longSubject(300, 'j');
    item.subject = longSubject;
    client.Add(ListKind::Subject, item.subject, item);

    ASSERT_EQ(coord.requests.size(), 2u);
    const DupeRequest& bare = coord.requests[0];
    EXPECT_EQ(FieldText(bare.nameText), std::string(255, 'n'));
    // The range covers the poster and subject texts (512 bytes), the name handle (4) and the info
    // block (48). Those 564 bytes begin at offset 256 and end at 820, just before the process id,
    // which is not zero.
    EXPECT_TRUE(ZeroFrom(bare.fromText, 0, 256 * 2 + 4 + 48));  // texts and the block
    EXPECT_EQ(bare.renew, 0);
    EXPECT_EQ(bare.op, 2);
    const DupeRequest& add = coord.requests[1];
    EXPECT_EQ(FieldText(add.subjectText), longSubject.substr(0, 255));
    EXPECT_EQ(FieldText(add.fromText), "");  // no poster at all
    EXPECT_EQ(add.renew, 1);
    EXPECT_EQ(add.op, 1);
    EXPECT_EQ(add.listKind, 1);
}

// The order matters because the answer is looked up by process id: the coordinator can answer for
// this request once it has the record, so the write has to come first.
TEST(CoordinatorClient, TestSendsTheRecordThenAsksForItsOwnAnswer) {
    struct Case {
        int64_t answer;
        bool duplicate;
    };
    // 7 and -1 are no result of the protocol: anything but Duplicate is not a duplicate.
    for (const Case c :
         {Case{Answer(LookupResult::Duplicate), true},
          Case{Answer(LookupResult::NotDuplicate), false}, Case{7, false}, Case{-1, false}}) {
        FakeCoordinator coord;
        uint32_t askedFor = 0;
        // Runs inside client.Test, at the moment of the lookup, which is what lets it see whether
        // the request had already arrived.
        coord.answer = [&](uint32_t pid) {
            askedFor = pid;
            EXPECT_EQ(coord.requests.size(), 1u);  // written before the lookup
            return c.answer;
        };
        CoordinatorClient client(MakeFake(coord, 99));
        RequestItem item;
        item.subject = "a subject";
        item.from = "n/a";
        EXPECT_EQ(client.Test(ListKind::Subject, "a subject", item, false), c.duplicate);
        EXPECT_EQ(askedFor, 99u);
        EXPECT_EQ(coord.requests[0].renew, 0);
        // An unknown number is still an answer, so the connection stays. NoAnswer, by contrast,
        // drops it, as the next test shows.
        EXPECT_TRUE(client.IsConnected()) << "answer " << c.answer;
    }
}

TEST(CoordinatorClient, LostCoordinatorDisconnectsAndARestartedOneIsFoundAfresh) {
    FakeCoordinator coord;
    CoordinatorClient client(MakeFake(coord));
    RequestItem item;
    item.subject = "s";
    item.from = "n/a";
    // The window did not answer.
    coord.answer = [](uint32_t) { return Answer(LookupResult::NoAnswer); };
    EXPECT_FALSE(client.Test(ListKind::Subject, "s", item, true));
    EXPECT_FALSE(client.IsConnected());
    // One hello from connecting and one from disconnecting. The slots still take records here; it
    // is the lookup alone that failed.
    ASSERT_EQ(coord.hellos.size(), 2u);
    EXPECT_EQ(coord.hellos[1].connected, 0);  // the goodbye

    coord.Stop();
    coord.Start();
    coord.answer = [](uint32_t) { return Answer(LookupResult::Duplicate); };
    EXPECT_TRUE(client.Connect());
    // Disconnecting gave up the old handles, so each slot is opened a second time. Handles kept
    // from before the restart would leave these counts at 1.
    EXPECT_EQ(coord.opens, (std::array<int, 3>{2, 2, 2}));
    ASSERT_EQ(coord.hellos.size(), 3u);
    EXPECT_EQ(coord.hellos[2].connected, 1);
    EXPECT_TRUE(client.Test(ListKind::Subject, "s", item, true));
}

// The client still believes it is connected when Test starts. It has to notice the loss by itself,
// before any lookup, and answer false, so that an item is not taken for a duplicate when nobody
// was asked.
TEST(CoordinatorClient, CoordinatorGoneWithoutNoticeAnswersNotDuplicate) {
    FakeCoordinator coord;
    CoordinatorClient client(MakeFake(coord));
    RequestItem item;
    coord.Stop();
    EXPECT_FALSE(client.Test(ListKind::File, "f.rar", item, false));
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(coord.lookups, 0);
    coord.Start();
    client.Refresh();  // not connected: tries again
    EXPECT_TRUE(client.IsConnected());
}

// Refresh announces the client again even when nothing changed, while Connect on a connected
// client returns true and stays silent.
TEST(CoordinatorClient, RefreshWhenConnectedResendsTheHello) {
    FakeCoordinator coord;
    CoordinatorClient client(MakeFake(coord), "x");
    client.Refresh();
    EXPECT_EQ(coord.hellos.size(), 2u);
    EXPECT_TRUE(client.Connect());  // already connected: nothing sent
    EXPECT_EQ(coord.hellos.size(), 2u);
}

TEST(CoordinatorClient, EndingAConnectedClientSaysGoodbye) {
    FakeCoordinator coord;
    { CoordinatorClient client(MakeFake(coord), "x"); }
    ASSERT_EQ(coord.hellos.size(), 2u);
    EXPECT_EQ(coord.hellos[1].connected, 0);
    // Without a window the second client never connects, so its end has no goodbye to send and the
    // count stays at 2.
    coord.running = false;
    { CoordinatorClient unconnected(MakeFake(coord), "y"); }
    EXPECT_EQ(coord.hellos.size(), 2u);
}

TEST(CoordinatorClient, RecordThatCannotBeWrittenIsLostCountedAndDisconnects) {
    enum class Full { Requests, Hellos, LogLines };
    for (Full full : {Full::Requests, Full::Hellos, Full::LogLines}) {
        FakeCoordinator coord;
        CoordinatorClient client(MakeFake(coord));
        RequestItem item;
        item.subject = "s";
        item.from = "n/a";
        // Set after the constructor, whose hello must get through for the client to be connected.
        // Each round blocks a single slot, so the loss can be put down to one kind of record.
        coord.slotFull = {full == Full::Requests, full == Full::Hellos, full == Full::LogLines};
        switch (full) {
            case Full::Requests:
                // The Test's write takes the whole wait: no lookup follows.
                EXPECT_FALSE(client.Test(ListKind::Subject, "s", item, false));
                EXPECT_EQ(coord.lookups, 0);
                EXPECT_EQ(client.Losses().requests, 1u);
                break;
            case Full::Hellos:
                client.Refresh();
                // The goodbye that follows meets the same full slot, yet the count is 1: a goodbye
                // that fails is not added to the losses.
                EXPECT_EQ(client.Losses().hellos, 1u);
                break;
            case Full::LogLines:
                client.SendLogLine("a line");
                EXPECT_EQ(client.Losses().logLines, 1u);
                break;
        }
        EXPECT_FALSE(client.IsConnected());
        EXPECT_TRUE(client.Losses().Any());
        // Every write waited at most the limit, and the goodbye not at all.
        for (uint32_t wait : coord.writeWaits) {
            EXPECT_LE(wait, LookupWaitMs);
        }
        // The last write is the goodbye. It comes after a write that may have used up the whole
        // wait, so waiting again would hold the caller beyond the limit.
        EXPECT_EQ(coord.writeWaits.back(), 0u);
        // In the Hellos round the goodbye cannot arrive either, so there is nothing to look for.
        if (full != Full::Hellos) {
            ASSERT_EQ(coord.hellos.size(), 2u);
            EXPECT_EQ(coord.hellos[1].connected, 0);
        }
        // Not connected: nothing more is written, and nothing more is counted lost.
        const std::size_t writes = coord.writeWaits.size();
        client.Add(ListKind::Subject, "s", item);
        EXPECT_EQ(coord.writeWaits.size(), writes);
        // The 1 comes from the Test of the Requests round; the Add just made leaves it as it was.
        EXPECT_EQ(client.Losses().requests, full == Full::Requests ? 1u : 0u);
    }
}

// The write and the lookup share one limit, LookupWaitMs, rather than having one each. A write
// into memory takes next to nothing, so some of the limit must remain for the lookup.
TEST(CoordinatorClient, TestsLookupGetsWhatIsLeftOfTheLimitAndAMissingAnswerIsCounted) {
    FakeCoordinator coord;
    CoordinatorClient client(MakeFake(coord));
    RequestItem item;
    item.subject = "s";
    item.from = "n/a";
    EXPECT_FALSE(client.Test(ListKind::Subject, "s", item, false));
    ASSERT_EQ(coord.lookupWaits.size(), 1u);
    EXPECT_GT(coord.lookupWaits[0], 0u);
    EXPECT_LE(coord.lookupWaits[0], LookupWaitMs);
    EXPECT_FALSE(client.Losses().Any());

    coord.answer = [](uint32_t) { return Answer(LookupResult::NoAnswer); };
    EXPECT_FALSE(client.Test(ListKind::Subject, "s", item, false));
    EXPECT_EQ(client.Losses().answers, 1u);
    // The request did reach its slot; what went missing is the answer, and the two are counted
    // apart.
    EXPECT_EQ(client.Losses().requests, 0u);
    EXPECT_FALSE(client.IsConnected());
}

}  // namespace
