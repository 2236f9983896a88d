#include "engine/render/cover.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fake_eyes.h"

namespace tavo::Renderer {
namespace {

Timeline oneShot(double duration, Span src = {0, 0}) {
    Timeline t;
    t.fps = 30;
    t.duration = duration;
    t.shots = {{{0, duration}, src.end > src.start ? src : Span{0, duration}}};
    return t;
}

Edit withHook(std::optional<Span> hook) {
    Edit e;
    Caption line;
    line.start = 0, line.end = 5;
    e.captions.push_back(line);
    if (hook) {
        Caption c;
        c.style = Caption::Style::hook;
        c.start = hook->start;
        c.end = hook->end;
        e.captions.push_back(c);
        c.start += 5, c.end += 5;  // only the first hook counts
        e.captions.push_back(c);
    }
    return e;
}

TEST(Cover, CandidateWindow) {
    struct Case {
        double duration;
        std::optional<Span> hook;
        double first, last;
        std::size_t count;
    };
    const std::vector<Case> cases{
        {10, std::nullopt, 0.25, 3.45, 33},                                       // 0.25 ... 3.45 (3.55 would pass 3.5)
        {10, Span{0.0, 1.2}, 0.25, 1.15, 10}, {10, Span{1.0, 1.1}, 1.2, 1.7, 6},  // lo + 0.5 beyond the caption's end
        {10, Span{1.0, 9.0}, 1.2, 4.0, 29},                                       // never past 4 s
        {2.0, Span{0.5, 3.0}, 0.7, 1.9, 13},                                      // never past the reel's end less 0.05
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        const auto times = Cover::candidates(oneShot(c.duration), withHook(c.hook));
        ASSERT_EQ(times.size(), c.count);
        EXPECT_NEAR(times.front(), c.first, 1e-9);
        EXPECT_NEAR(times.back(), c.last, 1e-9);
        EXPECT_NEAR(Cover::windowStart(oneShot(c.duration), withHook(c.hook)), c.first, 1e-9);
    }
    // A reel shorter than the window's start has no candidate.
    EXPECT_TRUE(Cover::candidates(oneShot(0.2), withHook(std::nullopt)).empty());
}

TEST(Cover, CandidatesNearACutAreDropped) {
    Timeline t = oneShot(10);
    t.shots = {{{0, 1.0}, {0, 1}}, {{1.0, 10}, {5, 14}}};
    const auto times = Cover::candidates(t, withHook(std::nullopt));
    for (double x : times) EXPECT_GE(std::abs(x - 1.0), 2.0 / 30 - 1e-12) << x;
    EXPECT_EQ(times.size(), 31u);  // 0.95 and 1.05 lie within two frames of the cut at 1.0
}

TEST(Cover, ChoosesTheBestCapturedFaceNearTheMiddle) {
    Timeline t = oneShot(10);
    t.shots = {{{0, 2.0}, {10, 12}}, {{2.0, 10}, {20, 28}}};
    FakeEyes eyes;
    // At reel 0.95 s (take 10.95) a sharp face at the edge; at reel 2.55 s (take 20.55) a slightly
    // less sharp face in the middle, which wins: 0.8 x 1.0 > 0.9 x 0.8. Narrower faces do not count.
    eyes.facesAt = [](double time) {
        if (std::abs(time - 10.95) < 1e-9) return std::vector<Face>{face(0.0, 0.3, 0.2, 0.1, 0.9)};
        if (std::abs(time - 20.55) < 1e-9)
            return std::vector<Face>{face(0.3, 0.3, 0.05, 0.1, 1.0), face(0.4, 0.3, 0.2, 0.1, 0.8)};
        return std::vector<Face>{face(0.4, 0.3, 0.2, 0.1, 0.1)};
    };
    eyes.unreadable = {};
    EXPECT_NEAR(Cover::choose(t, withHook(std::nullopt), eyes), 2.55, 1e-9);
    for (const Grab& g : eyes.grabs) {
        EXPECT_EQ(g.maxWidth, 540);
        EXPECT_EQ(g.toleranceAfter, t.frame);
    }

    FakeEyes blind;
    EXPECT_NEAR(Cover::choose(t, withHook(Span{1.0, 2.0}), blind), 1.2, 1e-12);
}

}  // namespace
}  // namespace tavo::Renderer
