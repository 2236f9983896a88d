#include "engine/render/timeline.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tavo::Renderer {
namespace {

Clip clip(double s, double e, double at, double speed = 1) { return Clip{{s, e}, at, speed}; }

Move hold(double start, double end) {
    Move m;
    m.kind = Move::Kind::hold;
    m.start = start;
    m.end = end;
    return m;
}

Edit edit(double duration, double fps, std::vector<Clip> picture, std::vector<Move> moves = {}) {
    Edit e;
    e.duration = duration;
    e.fps = fps;
    e.picture = std::move(picture);
    e.moves = std::move(moves);
    return e;
}

void expectShot(const Timeline::Shot& s, Span reel, Span src) {
    EXPECT_NEAR(s.reel.start, reel.start, 1e-9);
    EXPECT_NEAR(s.reel.end, reel.end, 1e-9);
    EXPECT_NEAR(s.src.start, src.start, 1e-9);
    EXPECT_NEAR(s.src.end, src.end, 1e-9);
}

TEST(Timeline, DefaultsAndSnapping) {
    Timeline t(edit(10.01, 0, {}), 20, 0);
    EXPECT_EQ(t.fps, 30);
    EXPECT_DOUBLE_EQ(t.frame, 1.0 / 60);
    EXPECT_NEAR(t.duration, 10.0, 1e-12);
    EXPECT_NEAR(Timeline(edit(10.02, 30, {}), 20, 1.0 / 30).duration, 301.0 / 30, 1e-12);
    EXPECT_NEAR(Timeline(edit(0.125, 4, {}), 20, 1.0 / 30).duration, 0.25, 1e-12);
    EXPECT_DOUBLE_EQ(Timeline(edit(1, 30, {}), 20, -1).frame, 1.0 / 60);
    EXPECT_DOUBLE_EQ(Timeline(edit(1, 30, {}), 20, NAN).frame, 1.0 / 60);
    // Rates and lengths no reel has still give a plan whose frames and ticks can be counted.
    for (const auto& [duration, fps] : {std::pair{21.5, 3e93}, {1e300, 30.0}, {1e300, 1e300}}) {
        const Timeline absurd(edit(duration, fps, {clip(1.5, 3, 0)}), 20, 1.0 / 30);
        EXPECT_LE(absurd.fps, 1000) << duration << " s at " << fps;
        EXPECT_LE(absurd.duration, 24 * 3600) << duration << " s at " << fps;
        EXPECT_GT(absurd.frames(), 0) << duration << " s at " << fps;
        ASSERT_TRUE(absurd.picture(absurd.frames() - 1)) << duration << " s at " << fps;
        EXPECT_GE(absurd.picture(absurd.frames() - 1)->source, 1.5) << duration << " s at " << fps;
    }
}

TEST(Timeline, PictureClipsBecomeShotsOnTheGrid) {
    // First clip starts at 0 whatever its `at`; 1.0 and 1.01 snap to the same frame, so the
    // earlier one gives no shot; a clip at or past the end gives none.
    Timeline t(edit(4, 30, {clip(5, 9, 0.4), clip(20, 21, 1.01), clip(10, 11, 1.0), clip(30, 31, 4.2)}), 60, 1.0 / 30);
    ASSERT_EQ(t.shots.size(), 2u);
    expectShot(t.shots[0], {0, 1}, {5, 6});
    expectShot(t.shots[1], {1, 4}, {20, 23});
}

TEST(Timeline, FreezeFramesAndSpeeds) {
    struct Case {
        Clip clip;
        Span src;
    } cases[] = {
        {clip(2.09, 2.09, 0), {2.0 + 2.0 / 30, 2.0 + 2.0 / 30}},  // floor to the frame at or below
        {clip(2.09998, 2.0, 0), {2.1, 2.1}},                      // a hair below a boundary is on it
        {clip(-3, -3, 0), {0, 0}},                                // before the take: its first frame
        {clip(50, 50, 0), {10 - 1.0 / 30, 10 - 1.0 / 30}},        // past the take: its last frame
        {clip(2, 3, 0, 0), {2, 2 + 0.05 * 1}},                    // speed 0 plays at 0.05
        {clip(9.99, 12, 0, 1), {10 - 1.0 / 30, 10}},              // never past the take's end
        {clip(1, 2, 0, 2), {1, 3}},
    };
    for (const Case& c : cases) {
        Timeline t(edit(1, 30, {c.clip}), 10, 1.0 / 30);
        ASSERT_EQ(t.shots.size(), 1u);
        expectShot(t.shots[0], {0, 1}, c.src);
    }
    // Speed 0 still plays at least one take frame.
    Timeline tiny(edit(1.0 / 30, 30, {clip(2, 3, 0, 0)}), 10, 1.0 / 30);
    EXPECT_NEAR(tiny.shots[0].src.end - tiny.shots[0].src.start, 1.0 / 30, 1e-9);
}

TEST(Timeline, HoldsCutFreezeFrames) {
    const double f = 1.0 / 30;
    // Inside one shot: head, freeze, and the tail continuing as if never stopped.
    Timeline one(edit(5, 30, {clip(9, 10, 0), clip(10, 14, 1)}, {hold(2, 3)}), 20, f);
    ASSERT_EQ(one.shots.size(), 4u);
    expectShot(one.shots[1], {1, 2}, {10, 11});
    expectShot(one.shots[2], {2, 3}, {11, 11});
    expectShot(one.shots[3], {3, 5}, {12, 14});

    // Across shots: the shots wholly inside vanish, the tail of the last touched one stays; an
    // end past the reel is cut there.
    Timeline many(edit(4, 30, {clip(0, 1, 0), clip(5, 6, 1), clip(8, 9, 2), clip(12, 14, 3)}, {hold(0.5, 3.5)}), 20, f);
    ASSERT_EQ(many.shots.size(), 3u);
    expectShot(many.shots[0], {0, 0.5}, {0, 0.5});
    expectShot(many.shots[1], {0.5, 3.5}, {0.5, 0.5});
    expectShot(many.shots[2], {3.5, 4}, {12.5, 13});  // the last clip ran at its speed 1 to 13
    Timeline cut(edit(4, 30, {clip(0, 4, 0)}, {hold(3, 9)}), 20, f);
    ASSERT_EQ(cut.shots.size(), 2u);
    expectShot(cut.shots[1], {3, 4}, {3, 3});

    // Holds that change nothing.
    for (Move m : {hold(4, 5), hold(2, 2.01), hold(6, 7)}) {
        Timeline t(edit(4, 30, {clip(0, 4, 0)}, {m}), 20, f);
        ASSERT_EQ(t.shots.size(), 1u);
        EXPECT_EQ(t.moves.size(), 1u);
    }

    // A hold landing a hair before the take's end would floor onto the end itself, past the last
    // frame; it stops on the last frame instead.
    Timeline end(edit(2, 1000, {clip(9.9, 10, 0, 1)}, {hold(1.999, 2)}), 10, f);
    ASSERT_EQ(end.shots.size(), 2u);
    EXPECT_NEAR(end.shots[1].src.start, 10 - f, 1e-9);
    EXPECT_TRUE(end.shots[1].still());
}

TEST(Timeline, VoiceClipsAreFilteredAndOrdered) {
    Edit e = edit(3, 30, {clip(0, 3, 0)});
    e.voice = {clip(5, 6, 1.5), clip(1, 1, 0.2), clip(2, 3, 3.0), clip(0, 1, 0.1), clip(7, 8, 1.5), clip(4, 3, 0)};
    Timeline t(e, 20, 1.0 / 30);
    ASSERT_EQ(t.voice.size(), 3u);
    EXPECT_EQ(t.voice[0], clip(0, 1, 0.1));
    EXPECT_EQ(t.voice[1], clip(5, 6, 1.5));
    EXPECT_EQ(t.voice[2], clip(7, 8, 1.5));
}

TEST(Timeline, ShotAtAndReelFrames) {
    Timeline t(edit(2, 30, {clip(10, 11, 0), clip(5, 5, 1)}), 20, 1.0 / 30);
    EXPECT_EQ(t.shot(0), 0u);
    EXPECT_EQ(t.shot(0.999), 0u);
    EXPECT_EQ(t.shot(1.0), 1u);
    EXPECT_EQ(t.shot(2.0), 1u);
    EXPECT_EQ(t.shot(7.0), 1u);
    EXPECT_FALSE(t.shot(-0.1));
    EXPECT_FALSE(Timeline(edit(2, 30, {}), 20, 1.0 / 30).shot(1));
    EXPECT_FALSE(Timeline(edit(2, 30, {}), 20, 1.0 / 30).picture(0));

    EXPECT_EQ(t.frames(), 60);
    for (std::int64_t k = 0; k < 30; ++k) {  // frame k of a speed-1 shot is take frame 300 + k
        auto p = t.picture(k);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->shot, 0u);
        EXPECT_FALSE(p->still);
        EXPECT_NEAR(p->source, 10 + k / 30.0, 1e-4) << k;
    }
    for (std::int64_t k = 30; k < 60; ++k) {
        auto p = t.picture(k);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->shot, 1u);
        EXPECT_TRUE(p->still);
        EXPECT_DOUBLE_EQ(p->source, 5.0);
    }
    EXPECT_EQ(t.picture(500)->shot, 1u);

    // Half speed at 60 reel fps over a 30 fps take: each take frame is shown for four reel frames.
    Timeline slow(edit(1, 60, {clip(0, 1, 0, 0.5)}), 20, 1.0 / 30);
    EXPECT_NEAR(slow.picture(4)->source, 1.0 / 30, 1e-9);
    EXPECT_NEAR(slow.picture(3)->source, 0.75 / 30, 1e-9);
}

}  // namespace
}  // namespace tavo::Renderer
