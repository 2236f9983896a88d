// The monitor's frames: its first place beside the capture frame, the remembered place, short
// screens, and the switch to the compact bar and back.

#include <gtest/gtest.h>

#include "app/monitor/placement.h"

namespace tavo::app {
namespace {

using namespace Placement;

void expectRect(const Rect& got, const Rect& want, const char* name) {
    EXPECT_NEAR(got.x, want.x, 1e-9) << name << ".x";
    EXPECT_NEAR(got.y, want.y, 1e-9) << name << ".y";
    EXPECT_NEAR(got.width, want.width, 1e-9) << name << ".width";
    EXPECT_NEAR(got.height, want.height, 1e-9) << name << ".height";
}

TEST(Placement, ShowTable) {
    const Rect screen{0, 30, 1920, 1050};    // a panel bar of 30 at the top
    const Rect second{1920, 0, 1280, 1024};  // a second screen to the right
    const Rect shortScreen{0, 0, 1366, 738};
    const Rect left{100, 200, 600, 700}, right{1200, 200, 600, 700}, centred{660, 200, 600, 700};
    struct Case {
        const char* name;
        std::optional<Rect> placed;
        Rect visible, capture;
        Rect want;
        bool compact;
    };
    const Case cases[] = {
        {"capture on the left half: right edge, centred",
         std::nullopt,
         screen,
         left,
         {1920 - 372, 30 + 95, 360, 860},
         false},
        {"capture on the right half: left edge", std::nullopt, screen, right, {12, 125, 360, 860}, false},
        {"capture exactly centred: left edge", std::nullopt, screen, centred, {12, 125, 360, 860}, false},
        {"remembered frame kept", Rect{400, 100, 360, 860}, screen, left, {400, 100, 360, 860}, false},
        {"remembered frame on a removed screen: placed afresh",
         Rect{3000, 100, 360, 860},
         screen,
         right,
         {12, 125, 360, 860},
         false},
        {"stranded frame with its title bar above the screen: moved down",
         Rect{1700, -400, 360, 860},
         screen,
         left,
         {1560, 30, 360, 860},
         false},
        {"other screen: beside the capture frame there",
         std::nullopt,
         second,
         Rect{2000, 100, 400, 400},
         {1920 + 1280 - 372, 82, 360, 860},
         false},
        // The full frame would stand at the top (0); the bar drops 24 under it, centred on it.
        {"short screen opens compact", std::nullopt, shortScreen, left, {1366 - 372 + 55, 24, 250, 68}, true},
    };
    for (const auto& c : cases) {
        const Shown got = shown(c.placed, c.visible, c.capture);
        expectRect(got.frame, c.want, c.name);
        EXPECT_EQ(got.compact, c.compact) << c.name;
        EXPECT_EQ(got.remember.has_value(), c.compact) << c.name;
    }
}

TEST(Placement, CompactAndBackRestoresTheExactFrame) {
    const Rect visible{0, 0, 1920, 1080};
    const Rect full{700, 120, 360, 860};
    const Rect bar = compacted(full, visible);
    expectRect(bar, {700 + 180 - 125, 144, 250, 68}, "bar");
    expectRect(expanded(bar, full, visible), full, "back");
    // Without a remembered frame: centred on the bar, 24 above its top.
    expectRect(expanded(bar, std::nullopt, visible), {bar.midX() - 180, bar.minY() - 24, 360, 860}, "fresh");
}

TEST(Placement, FramesOffTheScreenAreClampedIn) {
    const Rect visible{0, 0, 1280, 800};
    // The full frame hangs below the screen: the bar goes where the full one was, kept inside.
    const Rect full{1100, 100, 360, 860};
    const Rect bar = compacted(full, visible);
    expectRect(bar, {1280 - 250, 124, 250, 68}, "bar clamped right");
    // Back to full: the remembered frame still meets the screen, and comes back clamped, top first.
    expectRect(expanded(bar, full, visible), {920, 0, 360, 860}, "full clamped");
    // Wider than the screen: the left edge stays on it.
    expectRect(clampedInto({-50, 10, 400, 60}, {0, 0, 300, 800}), {0, 10, 400, 60}, "wide");
}

}  // namespace
}  // namespace tavo::app
