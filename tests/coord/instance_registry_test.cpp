/*
 * Checks the registry without any window: hellos go in through HandleHello, whose return value is
 * the trace line, and the menu is read back through MenuItems and InstanceForCommand. Both readers
 * number the instances shown from 901, newest first, so one command id can mean another process
 * after a hello or goodbye.
 */
#include "coord/instance_registry.h"

#include <gtest/gtest.h>
#include "tests/support/test_records.h"

namespace {

std::vector<std::string> Texts(const TInstanceRegistry& registry) {
    std::vector<std::string> texts;
    for (const InstanceMenuItem& item : registry.MenuItems()) {
        texts.push_back(std::to_string(item.commandId) + " " + item.text);
    }
    return texts;
}

TEST(InstanceRegistry, HellosGoodbyesAndAComebackAtTheOldPlace) {
    TInstanceRegistry registry;
    EXPECT_EQ(registry.HandleHello(Hello(11, "news.a")), "New Hello: Server = news.a, PID = 11");
    EXPECT_EQ(registry.HandleHello(Hello(11, "news.a")), "Hello: Server = news.a, PID = 11");
    EXPECT_EQ(Texts(registry), (std::vector<std::string>{"901 &1 Harvex: news.a"}));

    registry.HandleHello(Hello(22, "news.b"));
    registry.HandleHello(Hello(33, "news.c"));
    EXPECT_EQ(Texts(registry),
              (std::vector<std::string>{"901 &1 Harvex: news.c", "902 &2 Harvex: news.b",
                                        "903 &3 Harvex: news.a"}));

    EXPECT_EQ(registry.HandleHello(Hello(22, "news.b", 0)), "Hello: Server = news.b, PID = 22");
    EXPECT_EQ(Texts(registry),
              (std::vector<std::string>{"901 &1 Harvex: news.c", "902 &2 Harvex: news.a"}));
    // 902 was news.b before its goodbye; now it leads to process 11, which moved up.
    EXPECT_EQ(registry.InstanceForCommand(902)->processId, 11u);

    // The comeback brings a new server name, which replaces the old one while the place stays the
    // same.
    registry.HandleHello(Hello(22, "news.b2"));
    EXPECT_EQ(Texts(registry),
              (std::vector<std::string>{"901 &1 Harvex: news.c", "902 &2 Harvex: news.b2",
                                        "903 &3 Harvex: news.a"}));
    EXPECT_EQ(registry.Size(), 3u);
    EXPECT_EQ(registry.InstanceForCommand(904), nullptr);
    EXPECT_EQ(registry.InstanceForCommand(900), nullptr);
}

TEST(InstanceRegistry, CommandIdsStayInsideTheirRangeWhateverTheCount) {
    TInstanceRegistry registry;
    for (uint32_t pid = 1; pid <= 150; ++pid) {
        registry.HandleHello(Hello(pid, "s"));
    }
    auto items = registry.MenuItems();
    // Of the 150 instances only the newest 99 get an item, which fills 901 to 999 exactly.
    ASSERT_EQ(items.size(), 99u);
    EXPECT_EQ(items.front().commandId, 901);
    EXPECT_EQ(items.back().commandId, 999);
    EXPECT_EQ(items.back().text, "&99 Harvex: s");
    // 911 is the item at index 10, counted from process 150 at index 0, so it is process 140.
    EXPECT_EQ(registry.InstanceForCommand(911)->processId, 150u - 10u);
    EXPECT_EQ(registry.InstanceForCommand(999)->processId, 150u - 98u);
}

TEST(InstanceRegistry, TextsAreBoundedByTheirField) {
    TInstanceRegistry registry;
    // The largest unsigned id is printed as a signed number, hence PID = -1 below.
    HelloRecord h = Hello(0xFFFFFFFF, "");
    std::fill(std::begin(h.serverName), std::end(h.serverName), 'x');  // no zero byte
    EXPECT_EQ(registry.HandleHello(h),
              "New Hello: Server = " + std::string(256, 'x') + ", PID = -1");
    EXPECT_EQ(registry.MenuItems().front().text, "&1 Harvex: " + std::string(256, 'x'));
}

}  // namespace
