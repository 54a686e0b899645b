// Rectangle fitting, dialog-unit arithmetic and controls following a resized window.
#include <gtest/gtest.h>

#include "util/rect_math.h"

// How GoogleTest shows a rectangle.
static std::ostream& operator<<(std::ostream& out, const Rect& r) {
    return out << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
}

TEST(OffsetRectBy, MovesBothEdges) {
    Rect r{1, 2, 11, 22};
    OffsetRectBy(r, 5, -2);
    EXPECT_EQ(r, (Rect{6, 0, 16, 20}));
}

TEST(FitRect, Cases) {
    struct Case {
        Rect target;
        Rect source;
        FitOptions options;
        Rect expected;
    };
    const Rect wide{0, 0, 200, 100};  // ratio 2
    const Case cases[] = {
        // Without the keep switch the target takes the source's size, whatever it was.
        {{10, 10, 20, 20}, wide, {}, {10, 10, 210, 110}},
        {{10, 10, 500, 500}, wide, {false, false, true, 50, 50}, {10, 10, 210, 110}},
        // Keep: the width decides when the height allows it...
        {{0, 0, 100, 100}, wide, {true}, {0, 0, 100, 50}},
        // ...else the height does.
        {{0, 0, 400, 100}, wide, {true}, {0, 0, 200, 100}},
        {{0, 0, 300, 100}, wide, {true}, {0, 0, 200, 100}},
        // Already the source's size: unchanged.
        {{5, 5, 205, 105}, wide, {true}, {5, 5, 205, 105}},
        // Clamp to max - 1 first.
        {{0, 0, 1000, 1000}, wide, {true, false, true, 101, 1000}, {0, 0, 100, 50}},
        // Centre by half of what was given up.
        {{0, 0, 100, 100}, wide, {true, true}, {0, 25, 100, 75}},
        {{0, 0, 401, 101}, wide, {true, true}, {99, 0, 301, 101}},
        // Growing never moves the rectangle up or left.
        {{10, 10, 20, 20}, wide, {false, true}, {10, 10, 210, 110}},
        // Proportions that truncate: 3:7 source into 100 wide.
        {{0, 0, 100, 1000}, {0, 0, 3, 7}, {true}, {0, 0, 100, 233}},
        // A source without height has no proportions: its size is taken.
        {{0, 0, 100, 100}, {0, 0, 50, 0}, {true}, {0, 0, 50, 0}},
        {{0, 0, 100, 100}, {0, 0, 0, 50}, {true, true}, {50, 25, 50, 75}},
    };
    for (const Case& c : cases) {
        Rect target = c.target;
        FitRect(target, c.source, c.options);
        EXPECT_EQ(target, c.expected) << "target " << c.target << " source " << c.source;
    }
}

TEST(DialogUnits, ConvertAndTruncateTowardZero) {
    EXPECT_EQ(DialogUnitsToPixels(4, 7, DialogUnitsAcross), 7);
    EXPECT_EQ(DialogUnitsToPixels(8, 15, DialogUnitsDown), 15);
    EXPECT_EQ(DialogUnitsToPixels(5, 7, DialogUnitsAcross), 8);    // 35 / 4
    EXPECT_EQ(DialogUnitsToPixels(-5, 7, DialogUnitsAcross), -8);  // toward zero
    EXPECT_EQ(PixelsToDialogUnits(10, 7, DialogUnitsAcross), 5);   // 40 / 7
    EXPECT_EQ(PixelsToDialogUnits(-10, 7, DialogUnitsAcross), -5);
    EXPECT_EQ(PixelsToDialogUnits(10, 0, DialogUnitsAcross), 0);
}

TEST(FollowClientArea, EachAnchorFollowsTheGrowthOfItsAxis) {
    const Rect control{10, 20, 50, 40};
    struct Case {
        FollowAnchors anchors;
        int32_t width;
        int32_t height;
        Rect expected;
    };
    // The first area is 100 by 80.
    const Case cases[] = {
        {{Follow::Stay, Follow::Stay}, 300, 200, {10, 20, 50, 40}},
        {{Follow::Move, Follow::Stay}, 300, 200, {210, 20, 250, 40}},
        {{Follow::Stretch, Follow::Stretch}, 300, 200, {10, 20, 250, 160}},
        {{Follow::Centre, Follow::Move}, 301, 81, {110, 21, 150, 41}},
        {{Follow::Stretch, Follow::Move}, 100, 80, {10, 20, 50, 40}},
        // Smaller than the first area: the controls stay as they were placed.
        {{Follow::Stretch, Follow::Move}, 60, 10, {10, 20, 50, 40}},
        {{Follow::Move, Follow::Stretch}, 40, 500, {10, 20, 50, 460}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FollowClientArea(control, 100, 80, c.width, c.height, c.anchors), c.expected)
            << c.width << "x" << c.height;
    }
}
