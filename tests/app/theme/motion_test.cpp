// The studio's motion: the curves' shapes, the timings the views use, how a view looks part-way
// through coming and going, the cards between two arrangements, and a tween driven by Qt's clock.

#include <gtest/gtest.h>

#include <QTest>

#include "app/overlays/overlay_test_support.h"
#include "app/theme/motion.h"

namespace tavo::app {
namespace {

TEST(Motion, CurvesHaveTheirShapes) {
    struct Case {
        const char* what;
        double (*curve)(double);
        double t, want, tolerance;
    };
    const Case cases[] = {
        {"ease-in-out starts at 0", Motion::easeInOut, 0, 0, 0},
        {"ease-in-out ends at 1", Motion::easeInOut, 1, 1, 0},
        {"ease-in-out is symmetric: half at half", Motion::easeInOut, 0.5, 0.5, 1e-9},
        {"ease-in-out starts slowly", Motion::easeInOut, 0.1, 0.0198, 0.001},
        {"ease-in-out ends slowly", Motion::easeInOut, 0.9, 0.9802, 0.001},
        {"ease-out starts fast", Motion::easeOut, 0.1, 0.1606, 0.002},
        {"ease-out is past half at half", Motion::easeOut, 0.5, 0.6846, 0.002},
        {"before the start", Motion::easeOut, -1, 0, 0},
        {"after the end", Motion::easeInOut, 2, 1, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.curve(c.t), c.want, c.tolerance) << c.what;
    // Both rise all the way.
    for (auto curve : {Motion::easeInOut, Motion::easeOut}) {
        double previous = 0;
        for (int i = 1; i <= 100; ++i) {
            const double v = curve(i / 100.0);
            EXPECT_GE(v, previous);
            previous = v;
        }
    }
}

TEST(Motion, TimingsOfTheViews) {
    struct Case {
        const char* what;
        Motion::Timing timing;
        double elapsed, want, tolerance;
    };
    const Case cases[] = {
        {"phase change: half-way at 0.125 s", Motion::phaseChange(), 0.125, 0.5, 1e-6},
        {"phase change: done at 0.25 s", Motion::phaseChange(), 0.25, 1, 0},
        {"toast: done at 0.2 s", Motion::toast(), 0.2, 1, 0},
        {"toast: most of the way by half its time", Motion::toast(), 0.1, 0.6846, 0.002},
        {"shared spring: at rest at first", Motion::shared(), 0, 0, 0},
        {"shared spring: done once settled", Motion::shared(), Motion::shared().duration, 1, 0},
        {"digit spring: at rest at first", Motion::digit(), 0, 0, 0},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.timing.at(c.elapsed), c.want, c.tolerance) << c.what;
    // The springs are the shared one (response 0.38 s, damping 0.84) and the digit's (0.5 s,
    // 0.85): the slower one is behind it all the way up, both pass 1 a little and settle within a
    // second.
    const auto shared = Motion::shared(), digit = Motion::digit();
    EXPECT_DOUBLE_EQ(shared.spring.response, 0.38);
    EXPECT_DOUBLE_EQ(shared.spring.damping, 0.84);
    EXPECT_DOUBLE_EQ(digit.spring.response, 0.5);
    EXPECT_DOUBLE_EQ(digit.spring.damping, 0.85);
    double overshoot = 0;
    for (double t = 0.02; t < 0.3; t += 0.02) EXPECT_LT(digit.at(t), shared.at(t)) << t;
    for (double t = 0; t < 1; t += 0.01) overshoot = std::max(overshoot, shared.at(t));
    EXPECT_GT(overshoot, 1.0);
    EXPECT_LT(overshoot, 1.01);
    EXPECT_LT(shared.duration, digit.duration);
    EXPECT_LT(digit.duration, 1.0);
}

TEST(Motion, LooksPartWayThroughTransitions) {
    struct Case {
        const char* what;
        Motion::Look look, want;
    };
    const Case cases[] = {
        {"fade in, start", Motion::fade(0, true), {0, 0}},
        {"fade in, half", Motion::fade(0.5, true), {0.5, 0}},
        {"fade out, end", Motion::fade(1, false), {0, 0}},
        {"fade past the end keeps opacity in range", Motion::fade(1.02, true), {1, 0}},
        {"fade-and-move in, start: 6 below", Motion::fadeAndMove(0, true), {0, 6}},
        {"fade-and-move in, end: in place", Motion::fadeAndMove(1, true), {1, 0}},
        {"fade-and-move out, half: 3 down", Motion::fadeAndMove(0.5, false), {0.5, 3}},
        {"fade-and-move out, end: 6 down", Motion::fadeAndMove(1, false), {0, 6}},
        {"new digit drops in from above", Motion::countingDown(0, true, 40), {0, -40}},
        {"new digit in place", Motion::countingDown(1, true, 40), {1, 0}},
        {"old digit drops out below", Motion::countingDown(0.5, false, 40), {0.5, 20}},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(c.look.opacity, c.want.opacity, 1e-9) << c.what;
        EXPECT_NEAR(c.look.dy, c.want.dy, 1e-9) << c.what;
    }
    // A spring past its end moves the view a little past its place, never its opacity.
    const auto past = Motion::fadeAndMove(1.02, true);
    EXPECT_EQ(past.opacity, 1);
    EXPECT_NEAR(past.dy, -0.12, 1e-9);
}

TEST(Motion, CardsSlideBetweenArrangements) {
    Slots top, bottom;
    top.screen = Rect{0, 0, 1080, 960};
    top.camera = Rect{0, 960, 1080, 960};
    top.radius = 0;
    bottom.screen = Rect{0, 960, 1080, 960};
    bottom.camera = Rect{0, 0, 1080, 960};
    bottom.radius = 40;
    EXPECT_EQ(Motion::between(top, bottom, 0).screen, top.screen);
    EXPECT_EQ(Motion::between(top, bottom, 1), bottom);
    const Slots half = Motion::between(top, bottom, 0.5);
    EXPECT_EQ(half.screen, (Rect{0, 480, 1080, 960}));
    EXPECT_EQ(half.camera, (Rect{0, 480, 1080, 960}));
    EXPECT_DOUBLE_EQ(half.radius, 20);
    // What only the target has appears at once; what it lacks is gone at once.
    Slots alone = top;
    alone.camera.reset();
    EXPECT_EQ(Motion::between(alone, bottom, 0.3).camera, bottom.camera);
    EXPECT_FALSE(Motion::between(top, alone, 0.3).camera);
    // A spring's overshoot never makes a negative corner.
    EXPECT_GE(Motion::between(bottom, top, 1.05).radius, 0);
}

TEST(Motion, ATweenReachesItsTargetOnTime) {
    testing::qtApp();
    QObject owner;
    std::vector<double> steps;
    Motion::Tween tween(&owner, Motion::phaseChange(), [&](double v) { steps.push_back(v); });
    tween.moveTo(1);
    EXPECT_TRUE(tween.running());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tween.running(); }, 2000));
    EXPECT_EQ(tween.value(), 1);
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps.back(), 1);
    for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_GE(steps[i], steps[i - 1]);
    // A new target mid-way starts from where the value is, without a jump.
    tween.moveTo(0);
    QTest::qWait(60);
    const double mid = tween.value();
    EXPECT_GT(mid, 0);
    EXPECT_LT(mid, 1);
    steps.clear();
    tween.moveTo(0.5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tween.running(); }, 2000));
    ASSERT_FALSE(steps.empty());
    EXPECT_NEAR(steps.front(), mid, 0.2);
    EXPECT_EQ(tween.value(), 0.5);
    tween.set(0);
    EXPECT_EQ(tween.value(), 0);
    EXPECT_FALSE(tween.running());
}

}  // namespace
}  // namespace tavo::app
