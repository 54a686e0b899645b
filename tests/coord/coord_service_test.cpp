// The coordinator's serving over stand-in mailslots: the order of a pass, what a hello
// does, and the messages that are not one whole record.
#include "coord/coord_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dupes/dupe_list.h"
#include "tests/coord/coord_stand_ins.h"
#include "tests/support/file_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_records.h"

namespace {

namespace fs = std::filesystem;

class CoordServiceTest : public ::testing::Test {
  protected:
    void SetUp() override { CreateDupeLists(strings); }
    void TearDown() override { coord.Log().Close(); }

    std::string LogText() {
        coord.Log().Close();
        return ReadFileBytes((dir / "news.log").string());
    }

    TempDir temp;
    const fs::path dir{temp.Path()};
    TStringManager strings{sizeof(StringNode), 10};
    StandInHost host;
    StandInSlots slots;
    TCoordService coord{host,
                        slots,
                        strings,
                        (dir / "subjects.lst").string(),
                        (dir / "files.lst").string(),
                        (dir / "news.log").string(),
                        std::chrono::milliseconds(5)};
};

TEST_F(CoordServiceTest, APassServesRequestsThenHellosThenLogLines) {
    host.traceOn = true;
    slots.Put(Slot::LogLines, LogLine("a log line"));
    slots.Put(Slot::Hellos, Hello(31, "news.a"));
    slots.Put(Slot::Requests, Request(DupeOp::Add, ListKind::Subject, 11, "first request"));
    slots.Put(Slot::LogLines, LogLine("another line"));
    slots.Put(Slot::Requests, Request(DupeOp::Add, ListKind::File, 11, "second.rar"));
    coord.ServiceMailslots();
    EXPECT_EQ(host.lines,
              (std::vector<std::string>{"Add Subject: first request", "Add File: second.rar",
                                        "New Hello: Server = news.a, PID = 31", "LOG: a log line",
                                        "LOG: another line"}));
    std::string logText = LogText();
    std::erase(logText, '\r');  // the platform's text line end
    EXPECT_EQ(logText, "a log line\nanother line\n");
    for (Slot slot : {Slot::Requests, Slot::Hellos, Slot::LogLines}) {
        EXPECT_EQ(slots.Waiting(slot), 0u);
    }
}

TEST_F(CoordServiceTest, AHelloIsTracedWhateverTheSwitchAndRebuildsTheMenu) {
    slots.Put(Slot::Hellos, Hello(1, "news.a"));
    slots.Put(Slot::Hellos, Hello(2, "news.b"));
    slots.Put(Slot::LogLines, LogLine("not echoed"));
    coord.ServiceMailslots();
    EXPECT_EQ(host.lines, (std::vector<std::string>{"New Hello: Server = news.a, PID = 1",
                                                    "New Hello: Server = news.b, PID = 2"}));
    ASSERT_FALSE(host.menus.empty());
    const std::vector<InstanceMenuItem>& menu = host.menus.back();
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].commandId, 901);
    EXPECT_EQ(menu[0].text, "&1 Harvex: news.b");
    EXPECT_EQ(menu[1].text, "&2 Harvex: news.a");
    EXPECT_EQ(coord.Instances().Size(), 2u);
}

TEST_F(CoordServiceTest, AHelloMakesTheNextTestOfItsProcessItsOwnAgain) {
    constexpr uint32_t Pid = 40;
    coord.Requests().ServeRequest(Request(DupeOp::Add, ListKind::Subject, 11, "Known"));
    EXPECT_EQ(coord.EvDupeLookup(Pid), LookupResult::NoAnswer);  // its record is late
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Pid, "Unknown"));
    slots.Put(Slot::Hellos, Hello(Pid, "news.a"));
    coord.ServiceMailslots();  // drops the late answer, then takes the hello
    slots.Put(Slot::Requests, Request(DupeOp::Test, ListKind::Subject, Pid, "Known"));
    EXPECT_EQ(coord.EvDupeLookup(Pid), LookupResult::Duplicate);
}

TEST_F(CoordServiceTest, MessagesThatAreNotOneRecordAreDroppedCountedAndTracedWhenOn) {
    const DupeRequest add = Request(DupeOp::Add, ListKind::Subject, 11, "Short");
    slots.Put(Slot::Requests, add, sizeof add - 1);
    slots.Put(Slot::Hellos, Hello(41, "long"), HelloRecordSize + 1);
    slots.Put(Slot::LogLines, LogLine("x"), 1);
    coord.ServiceMailslots();
    EXPECT_EQ(coord.DroppedMessages(), 3u);
    EXPECT_TRUE(host.lines.empty());
    EXPECT_EQ(coord.Instances().Size(), 0u);

    host.traceOn = true;
    slots.Put(Slot::Requests, add, 0);
    slots.Put(Slot::LogLines, LogLine("x"), 255);
    coord.ServiceMailslots();
    EXPECT_EQ(host.lines,
              (std::vector<std::string>{"Dropped a 0-byte message from the request slot (4 "
                                        "dropped in all)",
                                        "Dropped a 255-byte message from the log slot (5 "
                                        "dropped in all)"}));
    EXPECT_FALSE(fs::exists(dir / "news.log"));
    EXPECT_EQ(SubjectList->EntryCount(), 0);
}

}  // namespace
