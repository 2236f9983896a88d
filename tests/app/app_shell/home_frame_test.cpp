/*
 * Checks the geometry behind the home frame with plain numbers and no window. A frame is restored
 * from stored fractions or made afresh, then dragged, resized, scaled or zoomed, and each
 * operation returns a new Rect held to the aspect and the screen. State lives with the caller: the
 * snapped flag, the frame to zoom back to and the current glide position are passed into the next
 * call.
 */
#include "app/app_shell/home_frame.h"

#include <gtest/gtest.h>

namespace tavo::app {
namespace {

const Slots noScreen{};
// The aspect comes from the slot, 968 / 1270 or about 0.762; with no slot it is 9:16, or 0.5625.
const Slots tallCard{Rect{56, 80, 968, 1270}};

// The default tolerance suits expected values rounded to two decimals; the round-trip test passes
// 1e-9 because nothing is rounded there.
void expectRect(const Rect& got, const Rect& want, double tol = 0.01) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.width, want.width, tol);
    EXPECT_NEAR(got.height, want.height, tol);
}

TEST(HomeFrame, IdealSizeFollowsTheScreenSlot) {
    EXPECT_NEAR(HomeFrame::idealHeight(noScreen) * HomeFrame::aspect(noScreen), 489.39, 0.01);
    EXPECT_NEAR(HomeFrame::idealHeight(noScreen), 870.03, 0.01);
    EXPECT_NEAR(HomeFrame::idealHeight(tallCard), 575.49, 0.01);
}

TEST(HomeFrame, RestoreUsesStoredFractionsOrAFirstFrame) {
    // Stored fractions are applied, then reshaped to 9:16 about their centre.
    const Rect stored = HomeFrame::restore(std::vector<double>{0.25, 0.1, 0.3, 0.5}, noScreen, 1600, 1000);
    // The fractions give x 400, y 100, width 480 and height 500 on 1600 x 1000. The height stays,
    // the width becomes 500 * 0.5625 = 281.25, and the centre stays at x = 640.
    expectRect(stored, {640 - 281.25 / 2, 100, 281.25, 500});
    // A first frame is at most 0.88 of the screen high, else at the ideal height, centred.
    expectRect(HomeFrame::restore(std::nullopt, noScreen, 1600, 900), {800 - 222.75, 54, 445.5, 792});
    // Here 0.88 * 1000 = 880 lies above the ideal 870.03, so the ideal height decides; on the 900
    // high screen above, the limit of 792 does.
    const Rect first = HomeFrame::restore(std::nullopt, noScreen, 1600, 1000);
    EXPECT_NEAR(first.height, 870.03, 0.01);
    EXPECT_NEAR(first.width, 489.39, 0.01);
    EXPECT_NEAR(first.midX(), 800, 1e-9);
    EXPECT_NEAR(first.midY(), 500, 1e-9);
    // Not exactly four values: the first frame.
    EXPECT_EQ(HomeFrame::restore(std::vector<double>{0.1, 0.1, 0.5}, noScreen, 1600, 1000), first);
    EXPECT_EQ(HomeFrame::restore(std::vector<double>{}, noScreen, 1600, 1000), first);
}

TEST(HomeFrame, StoredFormRoundTripsAndRefusesEmptySizes) {
    const Rect home{400, 100, 281.25, 500};
    const auto s = HomeFrame::stored(home, 1600, 1000);
    ASSERT_TRUE(s);
    expectRect(HomeFrame::restore(s, noScreen, 1600, 1000), home, 1e-9);
    // A screen without width would mean dividing by zero, and a frame without width could not be
    // restored, so neither gives a stored form.
    EXPECT_FALSE(HomeFrame::stored(home, 0, 1000));
    EXPECT_FALSE(HomeFrame::stored({10, 10, 0, 100}, 1600, 1000));
}

TEST(HomeFrame, FitAspectKeepsHeightUnlessTooWideAndStaysOnScreen) {
    // An empty result means there is nothing to change: the aspect already fits, or the frame has
    // no height to work from.
    EXPECT_FALSE(HomeFrame::fitAspect({0, 0, 562.5, 1000}, 0.5625, 1600, 1000));  // already right
    EXPECT_FALSE(HomeFrame::fitAspect({0, 0, 100, 0}, 0.5625, 1600, 1000));
    // A wide layout on a narrow screen: the width limits the height.
    const auto wide = HomeFrame::fitAspect({0, 0, 300, 300}, 2.0, 400, 1000);
    ASSERT_TRUE(wide);
    // Height 300 would need width 600, so the width stops at 400 and the height drops to 200.
    // Centred on (150, 150) the frame would start at x = -50, which is moved to 0.
    expectRect(*wide, {0, 50, 400, 200});
    // Reshaping near the edge keeps the frame on the screen.
    const auto edge = HomeFrame::fitAspect({1500, 0, 100, 400}, 0.5625, 1600, 1000);
    ASSERT_TRUE(edge);
    // The width grows from 100 to 225 about x = 1550, which would end at 1662.5; the frame is
    // pushed back to end at 1600.
    EXPECT_NEAR(edge->maxX(), 1600, 1e-9);
    EXPECT_NEAR(edge->width, 225, 1e-9);
}

TEST(HomeFrame, SnapTargetsSkipOurWindowsDesktopsSmallAndClearOnes) {
    const Rect display{1920, 0, 1600, 1000};  // the second of two displays side by side
    const std::vector<HomeFrame::Window> windows{
        {{2000, 100, 500, 400}},                 // kept, front-most
        {{2000, 100, 500, 400}, 0, true},        // our own
        {{1920, 0, 1600, 1000}, -1},             // a desktop
        {{2100, 100, 120, 400}},                 // 120 wide: too small
        {{2100, 100, 400, 120}},                 // 120 high: too small
        {{2100, 100, 400, 400}, 0, false, 0.1},  // nearly invisible
        {{2100, 100, 400, 400}, 0, false, 0.5},  // kept
        {{100, 100, 400, 400}},                  // on the other display
        {{3400, 900, 400, 400}},                 // kept, cut to the display
    };
    // Results are relative to the display's origin, so x = 2000 becomes 80. The size test looks at
    // the whole window, before the cut: the last one is kept although only 120 x 100 of it
    // remains.
    const auto got = HomeFrame::snapTargets(windows, display);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], (Rect{80, 100, 500, 400}));
    EXPECT_EQ(got[1], (Rect{180, 100, 400, 400}));
    EXPECT_EQ(got[2], (Rect{1480, 900, 120, 100}));
    const auto edges = HomeFrame::snapEdges(1600, 1000, got, 24);
    // Screen edges come first, then each target's two edges in window order, duplicates included.
    // The extra 24 is appended to the y edges alone.
    EXPECT_EQ(edges.x, (std::vector<double>{0, 1600, 80, 580, 180, 580, 1480, 1600}));
    EXPECT_EQ(edges.y, (std::vector<double>{0, 1000, 100, 500, 100, 500, 900, 1000, 24}));
}

TEST(HomeFrame, DragSnapsOnlyCloserThanTenPoints) {
    const auto edges = HomeFrame::snapEdges(1600, 1000, {{100, 50, 500, 600}});  // right edge at 600
    struct Case {
        double left;
        double wantLeft;
        bool snapped;
    } cases[] = {{609.9, 600, true}, {610, 610, false}, {590.1, 600, true}, {590, 590, false}};
    for (const auto& c : cases) {
        const auto step = HomeFrame::drag({c.left, 300, 200, 300}, edges, false, 1600, 1000);
        EXPECT_NEAR(step.home.x, c.wantLeft, 1e-9) << c.left;
        EXPECT_EQ(step.snapped, c.snapped) << c.left;
        EXPECT_EQ(step.home.y, 300) << c.left;
    }
}

// The last two arguments are the low and high edge of the moving frame, and the result is the
// signed shift that brings one of them onto a listed edge.
TEST(HomeFrame, SnapOffsetPrefersTheSmallestThenTheFirst) {
    // Both edges within reach: the smaller offset wins, whichever edge it belongs to.
    EXPECT_DOUBLE_EQ(*HomeFrame::snapOffset({100, 305}, 95, 300), 5);
    EXPECT_DOUBLE_EQ(*HomeFrame::snapOffset({100, 302}, 95, 300), 2);
    // Equal offsets: the first edge in list order.
    EXPECT_DOUBLE_EQ(*HomeFrame::snapOffset({100, 296}, 97, 299), 3);
    // 94 - 97 = -3 and 302 - 299 = 3 are equally far, so the edge listed first sets the direction.
    EXPECT_DOUBLE_EQ(*HomeFrame::snapOffset({94, 302}, 97, 299), -3);
    EXPECT_FALSE(HomeFrame::snapOffset({}, 97, 299));
}

TEST(HomeFrame, TapPlaysOnEnteringASnapOnly) {
    const auto edges = HomeFrame::snapEdges(1600, 1000, {});
    bool snapped = false;
    int taps = 0;
    // Snapping starts at 5 and holds through 3 and 1, which is one tap; 40 releases it and 4
    // enters again for the second. Each call needs the snapped flag of the one before, or every
    // snapped step would tap.
    for (double x : {40.0, 5.0, 3.0, 1.0, 40.0, 4.0}) {
        const auto s = HomeFrame::drag({x, 300, 200, 300}, edges, snapped, 1600, 1000);
        snapped = s.snapped;
        taps += s.tap;
    }
    EXPECT_EQ(taps, 2);
}

TEST(HomeFrame, ResizeSnapsToTheIdealHeightAndKeepsBounds) {
    const double a = HomeFrame::aspect(tallCard), ideal = HomeFrame::idealHeight(tallCard);
    // The anchor is (100, 100) and the pointer (300, 670), so the height asked for is 570. That is
    // 5.49 short of the ideal 575.49 and snaps to it.
    const auto near = HomeFrame::resize(100, 100, 300, 670, a, ideal, false, 1600, 1000);
    EXPECT_NEAR(near.home.height, ideal, 1e-9);
    EXPECT_TRUE(near.snapped);
    EXPECT_TRUE(near.tap);
    EXPECT_FALSE(HomeFrame::resize(100, 100, 300, 670, a, ideal, true, 1600, 1000).tap);
    // The pointer asks for a height of 100, which the floor of 220 replaces.
    const auto small = HomeFrame::resize(100, 100, 120, 200, a, ideal, false, 1600, 1000);
    EXPECT_NEAR(small.home.height, 220, 1e-9);
    EXPECT_FALSE(small.snapped);
    // Towards the top-left of the anchor the frame grows that way.
    const auto back = HomeFrame::resize(1000, 900, 900, 100, a, ideal, false, 1600, 1000);
    EXPECT_NEAR(back.home.maxX(), 1000, 1e-9);
    EXPECT_NEAR(back.home.maxY(), 900, 1e-9);
    EXPECT_NEAR(back.home.height, 800, 1e-9);
    // Never higher than the screen.
    EXPECT_NEAR(HomeFrame::resize(0, 0, 10, 5000, a, ideal, false, 1600, 1000).home.height, 1000, 1e-9);
}

TEST(HomeFrame, ScaleIsBoundedAndKeepsANonFiniteResultOut) {
    const Rect home{500, 200, 281.25, 500};
    // The centre (640.625, 450) stays put. 500 * 0.1 = 50 is raised to the floor of 220, which
    // gives the width 123.75 and the top 450 - 110 = 340.
    expectRect(HomeFrame::scale(home, 0.1, 0.5625, 1600, 1000), {640.625 - 61.875, 340, 123.75, 220});
    EXPECT_NEAR(HomeFrame::scale(home, 10, 0.5625, 1600, 1000).height, 1000, 1e-9);
    // A NaN factor would spread into every coordinate; the frame keeps its height of 500 instead.
    const auto inf = HomeFrame::scale(home, std::numeric_limits<double>::quiet_NaN(), 0.5625, 1600, 1000);
    EXPECT_NEAR(inf.height, 500, 1e-9);
}

TEST(HomeFrame, ZoomGoesToTheIdealAndBack) {
    const double a = 0.5625, ideal = 870.03;
    const Rect home{600, 300, 225, 400};
    const auto in = HomeFrame::zoom(home, std::nullopt, ideal, a, 1600, 1000);
    EXPECT_NEAR(in.glide.height, ideal, 1e-9);
    EXPECT_NEAR(in.glide.midX(), home.midX(), 1e-9);
    ASSERT_TRUE(in.unzoomed);
    EXPECT_EQ(*in.unzoomed, home);
    // The frame stands at the ideal height and a remembered one exists, so zoom returns that one
    // exactly and clears the memory.
    const auto out = HomeFrame::zoom(in.glide, in.unzoomed, ideal, a, 1600, 1000);
    EXPECT_EQ(out.glide, home);
    EXPECT_FALSE(out.unzoomed);
    // Resized since the zoom: zoom in again and remember the new frame.
    const Rect resized{600, 100, 300, 533.33};
    const auto again = HomeFrame::zoom(resized, in.unzoomed, ideal, a, 1600, 1000);
    EXPECT_NEAR(again.glide.height, ideal, 1e-9);
    EXPECT_EQ(*again.unzoomed, resized);
}

TEST(HomeFrame, GlideArrivesAndStopsExactlyOnTheTarget) {
    Rect home{0, 0, 225, 400};
    const Rect target{600, 100, 489.39, 870.03};
    int ticks = 0;
    for (;; ++ticks) {
        // Ends the test with a failure, rather than a hang, if the glide never arrives.
        ASSERT_LT(ticks, 1000);
        const auto g = HomeFrame::glideStep(home, target, 1.0 / 60);
        home = g.home;
        if (g.arrived) break;
    }
    // Compared exactly: the arriving step has to land on the target itself, not merely near it.
    // More than ten steps show that it moves gradually.
    EXPECT_EQ(home, target);
    EXPECT_GT(ticks, 10);
}

}  // namespace
}  // namespace tavo::app
