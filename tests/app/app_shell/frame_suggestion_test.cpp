#include "app/app_shell/frame_suggestion.h"

#include <gtest/gtest.h>

namespace tavo::app {
namespace {

using FrameSuggestion::Inputs;
using FrameSuggestion::Salient;

Inputs laptop() {
    Inputs in;
    in.W = 1512;
    in.H = 982;
    in.aspect = 968.0 / 1270.0;
    in.idealHeight = 575.49;
    return in;
}

TEST(FrameSuggestion, CentresOnTheWeightedSalientAreas) {
    Inputs in = laptop();
    // A big confident area and a small faint one: the centre leans to the big one.
    in.salient = std::vector<Salient>{{{300, 300, 200, 200}, 1.0}, {{900, 300, 100, 100}, 0.5}};
    const Rect r = FrameSuggestion::frame(in);
    EXPECT_NEAR(r.height, 575.49, 1e-6);
    EXPECT_NEAR(r.width, 438.64, 0.01);
    const double wa = 200 * 200 * 1.0, wb = 100 * 100 * 0.5;
    EXPECT_NEAR(r.midX(), (400 * wa + 950 * wb) / (wa + wb), 1e-6);
    EXPECT_NEAR(r.midY(), (400 * wa + 350 * wb) / (wa + wb), 1e-6);
}

TEST(FrameSuggestion, KeepsToTheFrontWindowWhenItFits) {
    Inputs in = laptop();
    in.focus = Rect{100, 100, 600, 400};
    in.salient = std::vector<Salient>{{{110, 110, 50, 50}, 1.0}, {{1300, 800, 100, 100}, 1.0}};
    const Rect r = FrameSuggestion::frame(in);
    EXPECT_NEAR(r.height, 400, 1e-6);
    EXPECT_NEAR(r.width, 304.88, 0.01);
    EXPECT_NEAR(r.x, 100, 1e-6);  // centred on the area inside, then kept in the window
    EXPECT_NEAR(r.y, 100, 1e-6);

    // Salient areas all outside the window: all of them set the centre (and the frame still fits).
    in.salient = std::vector<Salient>{{{1300, 800, 100, 100}, 1.0}};
    const Rect outside = FrameSuggestion::frame(in);
    EXPECT_NEAR(outside.maxX(), 700, 1e-6);
    EXPECT_NEAR(outside.maxY(), 500, 1e-6);

    // A low window: the height floor of 360 holds, the frame does not fit it and only stays on screen.
    in.focus = Rect{1000, 850, 500, 120};
    in.salient.reset();
    const Rect low = FrameSuggestion::frame(in);
    EXPECT_NEAR(low.height, 360, 1e-6);
    EXPECT_NEAR(low.maxY(), 982, 1e-6);
    EXPECT_NEAR(low.midX(), 1250, 1e-6);
}

TEST(FrameSuggestion, WithoutAScreenshotUsesWindowPointerOrDisplayCentre) {
    Inputs in = laptop();
    Rect r = FrameSuggestion::frame(in);
    EXPECT_NEAR(r.midX(), 756, 1e-6);
    EXPECT_NEAR(r.midY(), 491, 1e-6);
    in.cursorX = 500;
    in.cursorY = 400;
    r = FrameSuggestion::frame(in);
    EXPECT_NEAR(r.midX(), 500, 1e-6);
    EXPECT_NEAR(r.midY(), 400, 1e-6);
    in.focus = Rect{800, 100, 700, 800};
    r = FrameSuggestion::frame(in);
    EXPECT_NEAR(r.midX(), 1150, 1e-6);
    // Nothing salient found (or all of zero weight): the same default centre.
    in.salient = std::vector<Salient>{{{10, 10, 0, 50}, 1.0}};
    EXPECT_EQ(FrameSuggestion::frame(in), r);
}

TEST(FrameSuggestion, HeightStaysBetweenItsLimits) {
    Inputs in = laptop();
    in.idealHeight = 100;
    EXPECT_NEAR(FrameSuggestion::frame(in).height, 260, 1e-6);
    in.idealHeight = 5000;
    EXPECT_NEAR(FrameSuggestion::frame(in).height, 0.94 * 982, 1e-6);
    // A display lower than the smallest height: still 260, kept on it as far as it goes.
    in.H = 200;
    const Rect tiny = FrameSuggestion::frame(in);
    EXPECT_LE(tiny.height, 200 + 1e-9);
}

}  // namespace
}  // namespace tavo::app
