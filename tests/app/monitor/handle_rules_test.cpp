// The gestures on the phone's picture: bubble, pinch and divider limits, the divider's place and
// direction, and what a press grabs.

#include <gtest/gtest.h>

#include "app/monitor/handle_rules.h"

namespace tavo::app {
namespace {

using namespace HandleRules;

// Checks the arithmetic that turns pointer movement on the monitor's picture into layout values,
// with no window involved. Movements and presses are in layer points, on a picture 288 wide and
// 512 high, while bubble places, sizes and the split ratio are fractions of a 1080 by 1920 canvas.
// Prefs become slots and the slots give the divider; the drag functions then return limited
// values, and targetAt decides which gesture a press begins.
TEST(HandleRules, BubbleDragStopsWithTheCircleOnTheCanvas) {
    struct Case {
        const char* name;
        Point start;
        double size, dx, dy;
        Point want;
    };
    // r = 0.15 of the width, 0.084375 of the height for the 0.3 bubble.
    const Case cases[] = {
        {"free move", {0.5, 0.5}, 0.3, 28.8, -51.2, {0.6, 0.4}},
        {"far left and up", {0.5, 0.5}, 0.3, -1000, -1000, {0.15, 0.084375}},
        {"far right and down", {0.5, 0.5}, 0.3, 1000, 1000, {0.85, 0.915625}},
        {"a stored value outside stays clamped on the first event", {-3, 7}, 0.3, 0, 0, {0.15, 0.915625}},
        {"big bubble", {0.5, 0.5}, 0.5, -1000, 1000, {0.25, 0.859375}},
    };
    for (const auto& c : cases) {
        const Point got = draggedBubble(c.start, c.size, c.dx, c.dy);
        EXPECT_NEAR(got.x, c.want.x, 1e-9) << c.name;
        EXPECT_NEAR(got.y, c.want.y, 1e-9) << c.name;
    }
}

TEST(HandleRules, PinchHoldsTheDiameter) {
    EXPECT_NEAR(pinchedBubble(0.3, 1.2), 0.36, 1e-9);
    // The product 0.03 is below the smallest diameter, so 0.18 comes back.
    EXPECT_NEAR(pinchedBubble(0.3, 0.1), 0.18, 1e-9);
    EXPECT_NEAR(pinchedBubble(0.3, 10), 0.5, 1e-9);
    // A stored size beyond the limit is brought in even when the pinch does not scale it.
    EXPECT_NEAR(pinchedBubble(0.9, 1), 0.5, 1e-9);
}

TEST(HandleRules, DividerFollowsTheGapAndGrowsTheUpperCard) {
    Prefs p;
    p.layout = Layout::split;
    p.style = FrameStyle::bleed;
    auto d = divider(Geometry::slots(p));
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->screenOnTop);
    // The default ratio 0.54 of 1920 is 1036.8 canvas points, which is 276.48 on the layer.
    EXPECT_NEAR(d->y, 1036.8 * 288 / 1080, 1e-9);
    p.cameraOnTop = true;
    d = divider(Geometry::slots(p));
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->screenOnTop);
    // The ratio remains the screen card's share, so with the camera above, the divider sits at
    // 0.46 of 1920.
    EXPECT_NEAR(d->y, 883.2 * 288 / 1080, 1e-9);
    // Floating: the middle of the 18-point gap.
    p.style = FrameStyle::floating;
    p.cameraOnTop = false;
    d = divider(Geometry::slots(p));
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->y, (1015.08 + 1033.08) / 2 * 288 / 1080, 1e-9);

    Prefs me;
    me.layout = Layout::me;
    EXPECT_FALSE(divider(Geometry::slots(me)));

    // 10 layer points down is 37.5 canvas points.
    EXPECT_NEAR(draggedRatio(0.5, 10, FrameStyle::bleed, true), 0.5 + 37.5 / 1920, 1e-9);
    EXPECT_NEAR(draggedRatio(0.5, 10, FrameStyle::bleed, false), 0.5 - 37.5 / 1920, 1e-9);
    // The floating cards share only 1602 points of height, so the same drag moves the ratio
    // further: about 0.0234 against 0.0195.
    EXPECT_NEAR(draggedRatio(0.5, 10, FrameStyle::floating, true), 0.5 + 37.5 / 1602, 1e-9);
    EXPECT_GT(draggedRatio(0.5, 10, FrameStyle::floating, true), draggedRatio(0.5, 10, FrameStyle::bleed, true));
    EXPECT_NEAR(draggedRatio(0.5, 1000, FrameStyle::bleed, true), 0.72, 1e-9);
    EXPECT_NEAR(draggedRatio(0.5, -1000, FrameStyle::bleed, true), 0.34, 1e-9);
    // No movement at all, yet a stored ratio out of range is still limited.
    EXPECT_NEAR(draggedRatio(0.9, 0, FrameStyle::bleed, true), 0.72, 1e-9);
}

TEST(HandleRules, APressGrabsWhatLiesUnderIt) {
    Prefs screen;  // bubble of 0.3 at (0.24, 0.72): centre (69.12, 368.64) on the layer, radius 43.2
    struct Case {
        const char* name;
        Prefs prefs;
        double x, y;
        Target want;
    };
    Prefs noCamera = screen;
    noCamera.cameraOn = false;
    Prefs split;
    split.layout = Layout::split;
    split.style = FrameStyle::bleed;  // divider at 276.48
    Prefs me;
    me.layout = Layout::me;
    // The second press is 40 points off both ways, about 56.6 from the centre and so beyond the
    // radius of 43.2. The divider takes presses a little away from its line: 11.9 points still
    // count.
    const Case cases[] = {
        {"bubble centre", screen, 69.12, 368.64, Target::bubble},
        {"inside the bubble's square, outside its circle", screen, 69.12 - 40, 368.64 - 40, Target::window},
        {"screen card", screen, 200, 100, Target::window},
        {"camera off", noCamera, 69.12, 368.64, Target::window},
        {"divider line", split, 144, 276.48, Target::divider},
        {"divider band edge", split, 10, 276.48 + 11.9, Target::divider},
        {"camera card", split, 144, 400, Target::swapArea},
        {"screen card in split", split, 144, 100, Target::window},
        {"me layout", me, 144, 256, Target::window},
    };
    for (const auto& c : cases) EXPECT_EQ(targetAt(c.prefs, c.x, c.y), c.want) << c.name;
}

}  // namespace
}  // namespace tavo::app
