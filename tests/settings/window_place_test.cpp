// The main window's place in the settings file, and where it opens from there.
#include "settings/window_place.h"

#include <gtest/gtest.h>

#include "tests/settings/memory_profile.h"

namespace {

TEST(WindowPlace, APlaceKeptAtTheCloseReadsBackAndABrokenOneIsNotKnown) {
    MemoryProfile file;
    // The place is a global that other tests may have set, so it is reset before the check that an
    // unknown place is not written.
    cfg::window::place = WindowPlace{};
    EXPECT_TRUE(SaveWindowPlaceTo(file));
    EXPECT_TRUE(file.writes.empty()) << "no place known, no section written";

    // The left edge is negative on purpose: a window partly off the screen, or on a monitor to the
    // left, is a valid place and must read back as it was.
    cfg::window::place = WindowPlace{true, PlaceRect{-20, 30, 480, 530}, true};
    ASSERT_TRUE(SaveWindowPlaceTo(file));
    cfg::window::place = WindowPlace{};
    LoadWindowPlaceFrom(file);
    EXPECT_TRUE(cfg::window::place.known);
    EXPECT_EQ(cfg::window::place.rect, (PlaceRect{-20, 30, 480, 530}));
    EXPECT_TRUE(cfg::window::place.maximized);

    const struct {
        const char* key;
        const char* value;
    } broken[] = {{"width", "0"}, {"height", "-5"}, {"left", "9999999"}, {"top", "-200000"}};
    for (const auto& b : broken) {
        // Each round spoils one key in a fresh copy of the good file, so only that key can be why
        // the place is refused.
        MemoryProfile damaged = file;
        damaged.WriteText(WindowSection, b.key, b.value);
        LoadWindowPlaceFrom(damaged);
        EXPECT_FALSE(cfg::window::place.known) << b.key << "=" << b.value;
    }
    MemoryProfile partial;
    partial.WriteText(WindowSection, "left", "10");
    LoadWindowPlaceFrom(partial);
    EXPECT_FALSE(cfg::window::place.known);
    cfg::window::place = WindowPlace{};
}

TEST(WindowPlace, TheWindowOpensInsideTheWorkAreaAndStepsPastOthers) {
    const PlaceRect area{0, 0, 1024, 740};
    const PlaceRect fallback{100, 100, 500, 600};
    const struct {
        const char* name;
        WindowPlace saved;
        PlaceRect opens;
    } cases[] = {
        {"none saved", WindowPlace{}, fallback},
        {"saved", {true, {50, 60, 650, 560}, false}, {50, 60, 650, 560}},
        {"off to the right", {true, {3000, 60, 3400, 560}, false}, {624, 60, 1024, 560}},
        {"above and left", {true, {-500, -300, -100, 200}, false}, {0, 0, 400, 500}},
        {"smaller than it may be", {true, {10, 10, 20, 20}, false}, {10, 10, 310, 210}},
        {"larger than the area", {true, {0, 0, 3000, 2000}, false}, {0, 0, 1024, 740}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OpeningPlace(c.saved, fallback, area, 300, 200), c.opens) << c.name;
    }
    const PlaceRect place{100, 100, 500, 600};
    EXPECT_EQ(CascadedPlace(place, 0, 30, area), place);
    EXPECT_EQ(CascadedPlace(place, 2, 30, area), (PlaceRect{160, 160, 560, 660}));
    // Five steps of 30 would put the bottom at 600 + 150 = 750, past 740, so the cascade wraps.
    // The result must still differ from the first place, or the window would cover the one already
    // there.
    const PlaceRect wrapped = CascadedPlace(place, 5, 30, area);
    EXPECT_GE(wrapped.left, 0);
    EXPECT_LE(wrapped.bottom, area.bottom) << "a step that would leave the area starts again";
    EXPECT_NE(wrapped, place);
}

}  // namespace
