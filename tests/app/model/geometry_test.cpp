// Canvas geometry: the slots of every layout and style, and the rectangle fit.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/model/geometry.h"

namespace tavo::app {
namespace {

// Compares computed canvas rectangles with values worked out by hand for a 1080 by 1920 canvas.
// Each table row changes a default Prefs, Geometry::slots turns it into screen and camera
// rectangles, and expectRect checks those to within 1e-9 because they come from floating-point
// products. An empty optional stands for a slot that is not shown, so presence is compared before
// any coordinate is read. A failed presence check leaves only this helper, and the caller goes on
// to its next check. The second test uses the same helper for Rect::clamped alone.
void expectRect(const std::optional<Rect>& got, const std::optional<Rect>& want, const char* what, const char* name) {
    ASSERT_EQ(got.has_value(), want.has_value()) << name << ": " << what;
    if (!want) return;
    EXPECT_NEAR(got->x, want->x, 1e-9) << name << ": " << what << ".x";
    EXPECT_NEAR(got->y, want->y, 1e-9) << name << ": " << what << ".y";
    EXPECT_NEAR(got->width, want->width, 1e-9) << name << ": " << what << ".width";
    EXPECT_NEAR(got->height, want->height, 1e-9) << name << ": " << what << ".height";
}

TEST(Geometry, SlotsOfEveryLayout) {
    struct Case {
        const char* name;
        std::function<void(Prefs&)> set;
        std::optional<Rect> screen, camera;
        bool circle;
        double radius;
        bool backdrop;
        double faceFraction;
    };
    // In the default row the bubble is 0.3 of the width, 0.3 * 1080 = 324, centred at 0.24 * 1080
    // = 259.2 and 0.72 * 1920 = 1382.4. Taking off half its size, 162, gives the corner 97.2,
    // 1220.4.
    const std::vector<Case> cases = {
        {"defaults", [](Prefs&) {}, Rect{56, 210, 968, 1270}, Rect{97.2, 1220.4, 324, 324}, true, 44, true, 0.46},
        {"screen, bleed, no camera",
         [](Prefs& p) {
             p.style = FrameStyle::bleed;
             p.cameraOn = false;
         },
         Rect{0, 0, 1080, 1920}, std::nullopt, false, 0, false, 0.3},
        {"screen, floating, no camera", [](Prefs& p) { p.cameraOn = false; }, Rect{56, 210, 968, 1270}, std::nullopt,
         false, 44, true, 0.3},
        {"split, floating, camera below", [](Prefs& p) { p.layout = Layout::split; }, Rect{44, 150, 992, 865.08},
         Rect{44, 1033.08, 992, 736.92}, false, 40, true, 0.36},
        {"split, floating, camera on top",
         [](Prefs& p) {
             // The floating split shares 1602 units of height with a gap of 18 between the parts:
             // the screen gets 0.54 * 1602 = 865.08 and the camera 736.92. With the camera on top,
             // the screen starts at 150 + 736.92 + 18 = 904.92.
             p.layout = Layout::split;
             p.cameraOnTop = true;
         },
         Rect{44, 904.92, 992, 865.08}, Rect{44, 150, 992, 736.92}, false, 40, true, 0.36},
        {"split, bleed, camera on top",
         [](Prefs& p) {
             // Bleed has neither margins nor a gap, so the ratio applies to the full height: 0.54
             // * 1920 = 1036.8 for the screen, which begins where the camera's 883.2 ends.
             p.layout = Layout::split;
             p.style = FrameStyle::bleed;
             p.cameraOnTop = true;
         },
         Rect{0, 883.2, 1080, 1036.8}, Rect{0, 0, 1080, 883.2}, false, 0, false, 0.36},
        {"split, bleed, camera below",
         [](Prefs& p) {
             p.layout = Layout::split;
             p.style = FrameStyle::bleed;
         },
         Rect{0, 0, 1080, 1036.8}, Rect{0, 1036.8, 1080, 883.2}, false, 0, false, 0.36},
        {"split without camera still shows it",
         [](Prefs& p) {
             p.layout = Layout::split;
             p.cameraOn = false;
         },
         Rect{44, 150, 992, 865.08}, Rect{44, 1033.08, 992, 736.92}, false, 40, true, 0.36},
        {"me, floating: no backdrop, no radius", [](Prefs& p) { p.layout = Layout::me; }, std::nullopt,
         Rect{0, 0, 1080, 1920}, false, 0, false, 0.2},
        {"me without camera",
         [](Prefs& p) {
             // This layout ignores both cameraOn and style: the camera fills the canvas even when
             // switched off.
             p.layout = Layout::me;
             p.cameraOn = false;
             p.style = FrameStyle::bleed;
         },
         std::nullopt, Rect{0, 0, 1080, 1920}, false, 0, false, 0.2},
        // Kept on the canvas: a bubble centred on the left edge starts at x 0.
        {"bubble centred on the left edge", [](Prefs& p) { p.bubbleX = 0; }, Rect{56, 210, 968, 1270},
         Rect{0, 1220.4, 324, 324}, true, 44, true, 0.46},
        {"bubble past the bottom right",
         [](Prefs& p) {
             // A bubble of 0.5 * 1080 = 540 centred on the far corner would hang over by half its
             // size. It is moved back whole, to 1080 - 540 = 540 and 1920 - 540 = 1380.
             p.bubbleX = 1;
             p.bubbleY = 1;
             p.bubbleSize = 0.5;
         },
         Rect{56, 210, 968, 1270}, Rect{540, 1380, 540, 540}, true, 44, true, 0.46},
        // A split ratio past 1 would give a negative height: it is held to 0.8.
        {"split ratio past 1",
         [](Prefs& p) {
             // At the limit the screen gets 0.8 * 1602 = 1281.6, and the camera keeps 320.4 from
             // 150 + 1281.6 + 18 = 1449.6.
             p.layout = Layout::split;
             p.splitRatio = 1.2;
         },
         Rect{44, 150, 992, 1281.6}, Rect{44, 1449.6, 992, 320.4}, false, 40, true, 0.36},
    };
    for (const Case& c : cases) {
        // A new Prefs for each row, so that one row's changes do not reach the next.
        Prefs p;
        c.set(p);
        const Slots s = Geometry::slots(p);
        expectRect(s.screen, c.screen, "screen", c.name);
        expectRect(s.camera, c.camera, "camera", c.name);
        EXPECT_EQ(s.cameraCircle, c.circle) << c.name;
        EXPECT_EQ(s.radius, c.radius) << c.name;
        EXPECT_EQ(s.backdrop, c.backdrop) << c.name;
        EXPECT_EQ(s.faceFraction, c.faceFraction) << c.name;
    }
}

TEST(Geometry, ClampedShrinksAboutTheCentreThenMovesInside) {
    struct Case {
        const char* name;
        Rect r, bounds, want;
    };
    // The first row halves 400 by 100 to 200 by 50 about its centre 200, 50, which puts the corner
    // at 100, 25; moving inside then brings x to 0. The shape is kept, so the side that already
    // fitted shrinks too. In the same way the too tall row goes through 25, 100 before y becomes
    // 0.
    const std::vector<Case> cases = {
        {"too wide: shrinks by half, moves left", {0, 0, 400, 100}, {0, 0, 200, 200}, {0, 25, 200, 50}},
        {"fits: only moved back inside", {150, 150, 100, 100}, {0, 0, 200, 200}, {100, 100, 100, 100}},
        {"inside: unchanged", {10, 20, 30, 40}, {0, 0, 200, 200}, {10, 20, 30, 40}},
        {"above and left of offset bounds", {-50, -80, 20, 20}, {10, 10, 100, 100}, {10, 10, 20, 20}},
        {"too tall", {0, 0, 100, 400}, {0, 0, 200, 200}, {25, 0, 50, 200}},
        {"empty rectangle is left alone", {5, 5, 0, 10}, {0, 0, 200, 200}, {5, 5, 0, 10}},
        {"empty bounds leave it alone", {5, 5, 10, 10}, {0, 0, 0, 0}, {5, 5, 10, 10}},
    };
    for (const Case& c : cases) expectRect(c.r.clamped(c.bounds), c.want, "clamped", c.name);
    // A fit that overhangs by rounding ends on the far edge.
    const Rect odd = Rect{0, 0, 1080.0000000001, 3}.clamped({0, 0, 1080, 1920});
    // The width exceeds the bounds by 1e-10 only, so the far edge may differ from 1080 by
    // rounding, while x may not slip below 0 at all.
    EXPECT_LE(odd.maxX(), 1080.0 + 1e-9);
    EXPECT_GE(odd.x, 0.0);
}

}  // namespace
}  // namespace tavo::app
