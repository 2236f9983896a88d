#include <gtest/gtest.h>

#include <cmath>

#include "engine/solver/solver_detail.h"
#include "solver_fixtures.h"

namespace tavo {
namespace {

// A take of one long sentence of 60 words, 0.5 s apart from 0.5 s on.
TakeMap longSentence(double tail = 1.0) {
    test::TakeSpec spec;
    std::string text;
    for (int i = 0; i < 60; ++i) text += (i ? " " : "") + std::string(i == 59 ? "end." : "word");
    spec.phrases = {text};
    spec.tail = tail;
    return test::makeTake(spec);
}

Solver::Segment segmentOf(const TakeMap& take, std::int64_t from, std::int64_t to, std::int64_t phrase = 0) {
    Solver::Segment s;
    s.phrases = {phrase};
    for (std::int64_t w = from; w < to; ++w) s.words.push_back(w);
    s.first = take.words[static_cast<std::size_t>(from)].start;
    s.last = take.words[static_cast<std::size_t>(to - 1)].end;
    return s;
}

Solver::Config grid(double until) {
    Solver::Config c;
    for (double t = 0; t < until; t += 0.5) c.beats.push_back(t);
    for (double t = 0; t < until; t += 2) c.bars.push_back(t);
    return c;
}

Solver::Solution solution(const Solver::Config& config, std::vector<std::int64_t> voice, std::vector<std::int64_t> cuts,
                          std::int64_t end) {
    Solver::Solution s;
    s.config = config;
    s.voice = std::move(voice);
    s.cuts = std::move(cuts);
    s.end = end;
    return s;
}

std::vector<Move> movesOf(const Edit& edit, Move::Kind kind) {
    std::vector<Move> out;
    for (const Move& m : edit.moves)
        if (m.kind == kind) out.push_back(m);
    return out;
}

TEST(SolverEditBuilder, TheDropGetsAFlashPunchAndShakeOnTheFrameBeforeIt) {
    const TakeMap take = longSentence();
    Solver::Config config = grid(32);
    config.drop = 10.0;
    config.build = 4.0;
    const auto segs = std::vector{segmentOf(take, 0, 20), segmentOf(take, 20, 40)};
    // The second segment opens exactly on the drop cut.
    const Edit edit =
        Solver::build(solution(config, {15, 315}, {299}, 600), segs, take, SongMap{}, Plan{}, SolveOptions{});

    const double cut = 299 / 30.0;
    EXPECT_EQ(*edit.drop, 10.0);
    std::vector<std::pair<Move::Kind, double>> atCut;
    for (const Move& m : edit.moves)
        if (m.start == cut) atCut.push_back({m.kind, m.end});
    ASSERT_EQ(atCut.size(), 3u);
    EXPECT_EQ(atCut[0].first, Move::Kind::flash);
    EXPECT_NEAR(atCut[0].second, 10.0333, 1e-4);
    EXPECT_EQ(atCut[1].first, Move::Kind::punch);
    EXPECT_NEAR(atCut[1].second, 10.1667, 1e-4);
    EXPECT_EQ(atCut[2].first, Move::Kind::shake);
    EXPECT_NEAR(atCut[2].second, 10.1667, 1e-4);
    const auto hit = movesOf(edit, Move::Kind::punch);
    EXPECT_TRUE(std::any_of(hit.begin(), hit.end(),
                            [&](const Move& m) { return m.start == cut && m.from == 1.16 && m.to == 1.0; }));

    const auto push = movesOf(edit, Move::Kind::push);
    ASSERT_EQ(push.size(), 1u);
    EXPECT_EQ(push[0].start, 4.0);
    EXPECT_EQ(push[0].end, cut);
    EXPECT_EQ(push[0].to, 1.06);
    EXPECT_TRUE(movesOf(edit, Move::Kind::hold).empty());
    EXPECT_TRUE(movesOf(edit, Move::Kind::dim).empty());
    EXPECT_TRUE(std::is_sorted(edit.moves.begin(), edit.moves.end(),
                               [](const Move& a, const Move& b) { return a.start < b.start; }));

    // The shot opening on the drop is plain and restarts the alternation.
    for (const Move& m : movesOf(edit, Move::Kind::punch))
        if (m.from == 1.12) {
            EXPECT_NE(m.start, cut);
        }
}

TEST(SolverEditBuilder, GapAndBuildDecideHoldDimAndPush) {
    const TakeMap take = longSentence();
    const auto segs = std::vector{segmentOf(take, 0, 40)};
    const double cut = 299 / 30.0;
    struct Case {
        const char* name;
        std::optional<Span> gap;
        double build;
        bool push;
        double pushEnd;
        bool hold;
    };
    const std::vector<Case> cases{
        {"gap before the cut", Span{9.0, 10.0}, 4.0, true, 9.0, true},
        {"gap at the cut", Span{cut, 10.0}, 4.0, true, cut, false},
        {"build just over a bar before", std::nullopt, cut - 2.01, true, cut, false},
        {"build just under a bar before", std::nullopt, cut - 1.99, false, 0, false},
    };
    for (const auto& c : cases) {
        Solver::Config config = grid(32);
        config.drop = 10.0;
        config.gap = c.gap;
        config.build = c.build;
        const Edit edit = Solver::build(solution(config, {15}, {}, 600), segs, take, SongMap{}, Plan{}, SolveOptions{});
        const auto push = movesOf(edit, Move::Kind::push);
        ASSERT_EQ(push.size(), c.push ? 1u : 0u) << c.name;
        if (c.push) {
            EXPECT_EQ(push[0].end, c.pushEnd) << c.name;
        }
        const auto hold = movesOf(edit, Move::Kind::hold);
        const auto dim = movesOf(edit, Move::Kind::dim);
        ASSERT_EQ(hold.size(), c.hold ? 1u : 0u) << c.name;
        ASSERT_EQ(dim.size(), c.hold ? 1u : 0u) << c.name;
        if (c.hold) {
            EXPECT_EQ(hold[0].start, 9.0);
            EXPECT_EQ(hold[0].end, cut);
            EXPECT_EQ(dim[0].from, 0.0);
            EXPECT_EQ(dim[0].to, 0.6);
        }
    }
}

TEST(SolverEditBuilder, ExtraCutsOnBarLinesAreSpacedByTheirPlaceAgainstTheDrop) {
    const TakeMap take = longSentence();
    Solver::Config config = grid(40);
    config.drop = 20.0;
    config.build = 12.0;
    const Edit edit = Solver::build(solution(config, {15}, {}, 840), {segmentOf(take, 0, 58)}, take, SongMap{}, Plan{},
                                    SolveOptions{});
    std::vector<double> starts;
    for (const Clip& c : edit.picture) starts.push_back(std::round(c.at * 30));
    // Before the build-up only every second bar; in it and after the drop every bar; nothing
    // inside the drop window; each cut one frame before its bar.
    EXPECT_EQ(starts, (std::vector<double>{0, 119, 239, 359, 419, 479, 539, 659, 719, 779}));

    // Without a drop every candidate is late and the punches alternate to the end.
    Solver::Config plain = grid(40);
    const Edit noDrop = Solver::build(solution(plain, {15}, {}, 840), {segmentOf(take, 0, 58)}, take, SongMap{}, Plan{},
                                      SolveOptions{});
    EXPECT_EQ(noDrop.picture.size(), 14u);  // the opening shot and bars 2 … 26
    for (Move::Kind k : {Move::Kind::push, Move::Kind::hold, Move::Kind::dim, Move::Kind::flash, Move::Kind::shake})
        EXPECT_TRUE(movesOf(noDrop, k).empty());
    const auto punches = movesOf(noDrop, Move::Kind::punch);
    ASSERT_EQ(punches.size(), 7u);
    for (std::size_t i = 0; i < punches.size(); ++i) EXPECT_EQ(punches[i].start, noDrop.picture[2 * i + 1].at);
}

TEST(SolverEditBuilder, PictureFreezesWhereTheTakeRunsOut) {
    // The last word ends at 30.4 s and the take at 30.5 s; its last usable time is one frame
    // of the take earlier.
    const TakeMap take = longSentence(0.1);
    const double lastUsable = take.duration - 1 / 30.0;
    const auto segs = std::vector{segmentOf(take, 0, 60)};
    // The first word (0.5 s) sits at reel 0.5 s; the reel runs to 32 s.
    const Edit edit =
        Solver::build(solution(Solver::Config{}, {15}, {}, 960), segs, take, SongMap{}, Plan{}, SolveOptions{});
    ASSERT_EQ(edit.picture.size(), 2u);
    EXPECT_NEAR(edit.picture[0].src.start, 0.0, 1e-9);
    EXPECT_NEAR(edit.picture[0].src.end, lastUsable, 1e-9);
    EXPECT_NEAR(edit.picture[1].src.start, lastUsable, 1e-9);
    EXPECT_EQ(edit.picture[1].src.start, edit.picture[1].src.end);
    EXPECT_NEAR(edit.picture[1].at, lastUsable, 1e-9);
    for (const Clip& c : edit.picture) EXPECT_EQ(c.speed, 1.0);

    // A shot whose source would start past the take holds the take's last usable picture too:
    // no clip asks for a time the take does not have.
    const Edit held =
        Solver::build(solution(Solver::Config{}, {15, 600}, {930}, 960),
                      {segmentOf(take, 0, 10), segmentOf(take, 50, 60)}, take, SongMap{}, Plan{}, SolveOptions{});
    const Clip& last = held.picture.back();
    EXPECT_EQ(last.src.start, last.src.end);
    EXPECT_NEAR(last.at, 31.0, 1e-9);
    EXPECT_NEAR(last.src.start, lastUsable, 1e-9);
    for (const Clip& c : held.picture) EXPECT_LE(c.src.end, lastUsable + 1e-9) << c.at;
}

TEST(SolverEditBuilder, VoiceClipsWidenIntoSilenceWithoutOverlapping) {
    test::TakeSpec spec;
    spec.phrases = {"first phrase here.", "second phrase here.", "third phrase here."};
    spec.lead = 2.0;
    spec.pause = 1.0;
    const TakeMap take = test::makeTake(spec);
    const auto segs = std::vector{segmentOf(take, 0, 3, 0), segmentOf(take, 3, 6, 1), segmentOf(take, 6, 9, 2)};
    // Voices at reel 0.1 s, then 0.2 s after the first ends, then 1.0 s after the second.
    const std::int64_t v1 = 3 + 42 + 6, v2 = v1 + 42 + 30;
    const Edit edit = Solver::build(solution(Solver::Config{}, {3, v1, v2}, {v1, v2}, v2 + 102), segs, take, SongMap{},
                                    Plan{}, SolveOptions{});
    ASSERT_EQ(edit.voice.size(), 3u);
    // The first clip may lead back to the take's start but not before the reel's.
    EXPECT_NEAR(edit.voice[0].at, 0.0, 1e-9);
    EXPECT_NEAR(edit.voice[0].src.start, 2.0 - 0.1, 1e-9);
    for (std::size_t i = 0; i + 1 < edit.voice.size(); ++i) {
        const Clip& a = edit.voice[i];
        const Clip& b = edit.voice[i + 1];
        EXPECT_LE(a.at + a.src.duration(), b.at + 1e-9) << i;
        // Each piece keeps 0.02 s off the neighbouring words in the take.
        EXPECT_LE(a.src.end, take.words[3 * (i + 1)].start - 0.02 + 1e-9) << i;
    }
    // The last clip's tail may run on to the reel's end, but only through the take's own silence.
    EXPECT_NEAR(edit.voice[2].src.end, take.duration, 1e-9);
}

TEST(SolverEditBuilder, GridIsTrimmedToTheReel) {
    const TakeMap take = longSentence();
    Solver::Config config;
    config.bars = {-0.4, -0.0005, 2, 4, 5.9995, 6};
    config.beats = {0};
    config.songStart = 12.5;
    const Edit edit = Solver::build(solution(config, {15}, {}, 180), {segmentOf(take, 0, 10)}, take, SongMap{}, Plan{},
                                    SolveOptions{});
    EXPECT_EQ(edit.duration, 6.0);
    EXPECT_EQ(edit.bars, (std::vector<double>{0, 2, 4}));
    EXPECT_EQ(edit.songStart, 12.5);
    EXPECT_EQ(edit.style, "keynote");
    EXPECT_EQ(edit.fps, 30);
    EXPECT_FALSE(edit.drop);
}

}  // namespace
}  // namespace tavo
