#include <gtest/gtest.h>

#include <cmath>

#include "engine/solver/solver_detail.h"
#include "solver_fixtures.h"

namespace tavo {
namespace {

Solver::Segment segment(double first, double last, std::optional<double> moment = std::nullopt) {
    Solver::Segment s;
    s.phrases = {0};
    s.words = {0};
    s.first = first;
    s.last = last;
    s.moment = moment;
    return s;
}

TakeMap longTake() {
    TakeMap take;
    take.duration = 100;
    take.fps = 30;
    return take;
}

// Every frame from `from` to `to` seconds is an allowed end.
std::vector<double> everyFrame(double from, double to) {
    std::vector<double> out;
    for (int k = static_cast<int>(from * 30); k <= static_cast<int>(to * 30); ++k) out.push_back(k / 30.0);
    return out;
}

TEST(SolverGridProgramme, NothingToPlaceOrNowhereToPlaceItGivesNoSolution) {
    Solver::Config config;
    config.ends = {20};
    const SolveOptions options;
    EXPECT_FALSE(Solver::cheapestPlacement(config, {}, longTake(), options));
    EXPECT_FALSE(Solver::cheapestPlacement(Solver::Config{}, {segment(1, 18)}, longTake(), options));
    // A first word 0.05 s into the take leaves the start window 2…1 at 30 fps.
    EXPECT_FALSE(Solver::cheapestPlacement(config, {segment(0.05, 18)}, longTake(), options));
}

// Segments that end before they start (a damaged take map) once pushed the later start windows
// below frame 0, and the cut search read grid costs before the first frame.
TEST(SolverGridProgramme, ReversedWordTimesStayWithinTheReel) {
    Solver::Config config;
    config.ends = {20};
    const auto s = Solver::cheapestPlacement(config, {segment(1, 1 - 10 / 30.0), segment(5, 4.5), segment(20, 21)},
                                             longTake(), SolveOptions{});
    if (s) {
        for (std::int64_t v : s->voice) EXPECT_GE(v, 0);
    }
}

TEST(SolverGridProgramme, ASingleSegmentStartsAtFrameFourAndEndsWithinTheFreeTail) {
    Solver::Config config;
    config.ends = {18};
    config.bias = 0.5;
    const auto s = Solver::cheapestPlacement(config, {segment(1, 18)}, longTake(), SolveOptions{});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->voice, (std::vector<std::int64_t>{4}));
    EXPECT_TRUE(s->cuts.empty());
    EXPECT_EQ(s->end, 540);
    EXPECT_NEAR(s->cost, 0.05 * 18 + 0.5, 1e-9);  // the bias is added to the path's cost
}

TEST(SolverGridProgramme, OnAFlatGridTheShortestFreePauseAndACutOnTheVoiceWin) {
    Solver::Config config;  // no beats or bars: every frame costs the same
    config.ends = everyFrame(18, 30);
    const auto s = Solver::cheapestPlacement(config, {segment(1, 3), segment(10, 26)}, longTake(), SolveOptions{});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->voice, (std::vector<std::int64_t>{4, 69}));  // 60 frames of speech, 5 of pause
    EXPECT_EQ(s->cuts, (std::vector<std::int64_t>{69}));
    EXPECT_EQ(s->end, 69 + 480 + 9);  // the shortest tail allowed, 0.3 s
    EXPECT_NEAR(s->cost, 6.0 + 0.05 * 558 / 30.0, 1e-9);
}

TEST(SolverGridProgramme, CutsFallJustAheadOfABeat) {
    Solver::Config config;
    for (int b = 0; b < 64; ++b) config.beats.push_back(b * 0.5);
    for (int b = 0; b < 16; ++b) config.bars.push_back(b * 2.0);
    config.ends = everyFrame(18, 30);
    const auto s = Solver::cheapestPlacement(config, {segment(1, 3), segment(10, 26), segment(40, 41)}, longTake(),
                                             SolveOptions{});
    ASSERT_TRUE(s);
    ASSERT_EQ(s->cuts.size(), 2u);
    for (std::int64_t cut : s->cuts) {
        const std::int64_t ahead = 15 - cut % 15;  // beats every 15 frames
        EXPECT_TRUE(ahead == 1 || ahead == 2) << cut;
    }
    EXPECT_LT(s->cost, 6.0);  // a single cut off the beat would cost 6
}

TEST(SolverGridProgramme, ThePayoffCutFallsOneFrameBeforeTheDropAfterTheGap) {
    Solver::Config config;
    config.drop = 13.5;  // frame 405
    config.gap = Span{13.0, 13.5};
    config.ends = everyFrame(18, 30);
    // The hook lasts 386.25 frames, so it must start by frame 3 to be over by the gap (frame 390).
    const auto s =
        Solver::cheapestPlacement(config, {segment(0.25, 13.125), segment(14, 20, 0.0)}, longTake(), SolveOptions{});
    ASSERT_TRUE(s);
    EXPECT_EQ(s->voice[0], 3);
    EXPECT_EQ(s->cuts, (std::vector<std::int64_t>{404}));
    EXPECT_GE(s->voice[1], 403);
    EXPECT_LE(s->voice[1], 406);
    EXPECT_GE(static_cast<double>(s->voice[1]) - (3 + 386.25), 15.0);  // the gap's pause is kept
}

TEST(SolverGridProgramme, OnTheFreeRouteTheDropIsPulledToTheReelsMiddleThirds) {
    Solver::Config config;
    config.drop = 5.25;
    config.ends = {8.0, 8.5};  // the drop at 66 % or 62 % of the reel
    const std::vector<Solver::Segment> segs{segment(1, 8.5, 5.0)};
    struct Case {
        Route route;
        std::optional<double> dropAt;
        std::int64_t end;
    };
    for (const Case& c :
         {Case{Route::free, std::nullopt, 255}, Case{Route::free, 5.0, 240}, Case{Route::api, std::nullopt, 240}}) {
        SolveOptions options;
        options.route = c.route;
        options.dropAt = c.dropAt;
        const auto s = Solver::cheapestPlacement(config, segs, longTake(), options);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->voice, (std::vector<std::int64_t>{6}));
        EXPECT_EQ(s->end, c.end) << rawValue(c.route) << (c.dropAt ? " with dropAt" : "");
    }
}

}  // namespace
}  // namespace tavo
