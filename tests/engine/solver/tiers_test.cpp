#include <gtest/gtest.h>

#include "engine/solver/solver_detail.h"
#include "solver_fixtures.h"

namespace tavo {
namespace {

std::vector<Solver::Segment> withPayoff(bool payoff) {
    Solver::Segment s;
    s.phrases = {0};
    s.words = {0};
    s.first = 1;
    s.last = 5;
    if (payoff) s.moment = 0.0;
    return {s};
}

std::vector<double> songStarts(const std::vector<Solver::Config>& tier) {
    std::vector<double> out;
    for (const auto& c : tier) out.push_back(c.songStart);
    return out;
}

TEST(SolverTiers, WithoutAPayoffOnlyLayoutsWithoutADropAreMade) {
    const SongMap song = test::sampleSong();
    SolveOptions free;
    auto tiers = Solver::tiers(song, free, withPayoff(false));
    ASSERT_EQ(tiers.size(), 3u);
    EXPECT_TRUE(tiers[0].empty());
    EXPECT_TRUE(tiers[1].empty());
    // One per section start (every 8 s), at most six.
    EXPECT_EQ(songStarts(tiers[2]), (std::vector<double>{0, 8, 16, 24, 32}));
    EXPECT_EQ(tiers[2][1].label, "free: song from 8.00, no drop");
    EXPECT_EQ(tiers[2][1].bias, 2.0);
    EXPECT_FALSE(tiers[2][1].drop.has_value());

    SolveOptions api;
    api.route = Route::api;
    tiers = Solver::tiers(song, api, withPayoff(false));
    EXPECT_TRUE(tiers[0].empty());
    EXPECT_TRUE(tiers[1].empty());
    ASSERT_EQ(tiers[2].size(), 1u);
    EXPECT_EQ(tiers[2][0].label, "api: no drop");
    EXPECT_EQ(tiers[2][0].songStart, 0);
    EXPECT_EQ(tiers[2][0].bias, 0);
}

TEST(SolverTiers, FreeRouteWalksBackFromTheDropBar) {
    const SongMap song = test::sampleSong();
    SolveOptions options;
    const auto tiers = Solver::tiers(song, options, withPayoff(true));
    // Start 22 would put the drop at reel 2 s (too early); every start down to 0 keeps it
    // before 27.5 s.
    EXPECT_EQ(songStarts(tiers[0]), (std::vector<double>{20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0}));
    EXPECT_TRUE(tiers[1].empty());

    const Solver::Config& c = tiers[0][0];
    EXPECT_EQ(c.label, "free: song from 20.00, drop 24.00 (score 0.80) at reel 4.00");
    EXPECT_DOUBLE_EQ(*c.drop, 4.0);
    EXPECT_DOUBLE_EQ(c.dropScore, 0.8);
    EXPECT_NEAR(c.bias, 1.2, 1e-12);
    EXPECT_DOUBLE_EQ(c.gap->start, 3.5);
    EXPECT_DOUBLE_EQ(c.gap->end, 4.0);
    EXPECT_DOUBLE_EQ(*c.build, 0.0);  // the build at song 16 s lies before the start
    EXPECT_EQ(c.bars.front(), 0);
    EXPECT_EQ(c.bars.back(), 18);  // song ends at 40 s
    EXPECT_EQ(c.beats.size(), 40u);
    EXPECT_EQ(c.ends, (std::vector<double>{18}));  // only 20 s of song are left

    // A start on a section line earns the section bonus.
    EXPECT_NEAR(tiers[0][2].bias, 0.6, 1e-12);
    EXPECT_DOUBLE_EQ(*tiers[0][2].build, 0.0);
    EXPECT_EQ(tiers[0][10].ends, (std::vector<double>{18, 20, 22, 24, 26, 28, 30}));
    EXPECT_DOUBLE_EQ(*tiers[0][10].build, 16.0);

    SolveOptions shorter;
    shorter.maxSeconds = 20;
    EXPECT_EQ(songStarts(Solver::tiers(song, shorter, withPayoff(true))[0]),
              (std::vector<double>{20, 18, 16, 14, 12, 10, 8}));
}

TEST(SolverTiers, DropAtSortsLayoutsIntoTheFirstTwoTiers) {
    const SongMap song = test::sampleSong();
    SolveOptions options;
    options.dropAt = 11;  // reel drops of 10 and 12 s lie exactly half a bar away
    const auto tiers = Solver::tiers(song, options, withPayoff(true));
    std::vector<double> first, second;
    for (const auto& c : tiers[0]) first.push_back(*c.drop);
    for (const auto& c : tiers[1]) second.push_back(*c.drop);
    EXPECT_EQ(first, (std::vector<double>{10, 12}));
    EXPECT_EQ(second, (std::vector<double>{4, 6, 8, 14, 16, 18, 20, 22, 24}));
}

TEST(SolverTiers, DropsNeedABarWithinAQuarterBarAndOnlyTheBestThreeAreTried) {
    struct Case {
        std::vector<Drop> drops;
        std::size_t layouts;
    };
    const std::vector<Case> cases{
        {{Drop{24.5, 0.9}}, 0},    // exactly a quarter bar from bar 24
        {{Drop{24.49, 0.9}}, 11},  // lands on bar 24
        // The fourth-best drop is never tried, even when the first three give nothing.
        {{Drop{1.0, 0.9}, Drop{0.9, 0.8}, Drop{24.0, 0.1}, Drop{2.6, 0.7}}, 0},
        {{Drop{1.0, 0.9}, Drop{24.0, 0.75}, Drop{0.9, 0.8}, Drop{2.6, 0.7}}, 11},
    };
    for (const auto& c : cases) {
        const SongMap song = test::makeSong(120, 20, c.drops);
        const auto tiers = Solver::tiers(song, SolveOptions{}, withPayoff(true));
        EXPECT_EQ(tiers[0].size(), c.layouts) << c.drops.front().time;
    }
}

TEST(SolverTiers, ApiRouteKeepsTheSongAtItsStart) {
    SongMap song =
        test::makeSong(120, 20, {Drop{24.0, 0.8}, Drop{28.0, 0.9}, Drop{12.0, 0.5, std::nullopt, Span{10.5, 12.0}}});
    SolveOptions options;
    options.route = Route::api;
    const auto tiers = Solver::tiers(song, options, withPayoff(true));
    ASSERT_EQ(tiers[0].size(), 2u);  // 28 s lies beyond 27.5
    EXPECT_EQ(tiers[0][0].label, "api: drop 24.00 (score 0.80)");
    EXPECT_NEAR(tiers[0][0].bias, 1.2, 1e-12);
    EXPECT_DOUBLE_EQ(tiers[0][0].gap->start, 23.5);
    EXPECT_DOUBLE_EQ(*tiers[0][0].build, 16.0);
    // The song's gap is kept to its last two beats.
    EXPECT_DOUBLE_EQ(tiers[0][1].gap->start, 11.0);
    EXPECT_DOUBLE_EQ(tiers[0][1].gap->end, 12.0);
    for (const auto& tier : tiers)
        for (const auto& c : tier) EXPECT_EQ(c.songStart, 0);
}

TEST(SolverTiers, ApiEnergyStepAvoidsBarsNextToADrop) {
    // Energy jumps at 10 s: bar 10 has the largest step, bar 12 the next.
    struct Case {
        double drop;
        const char* label;
    };
    for (const Case& c : {Case{10.05, "api: energy step 12.00"}, Case{10.125, "api: energy step 10.00"}}) {
        SongMap song = test::makeSong(120, 20, {Drop{c.drop, 0.7}});
        for (std::size_t i = 0; i < song.energy.size(); ++i) song.energy[i] = i < 100 ? 0.2 : 0.9;
        SolveOptions options;
        options.route = Route::api;
        const auto tiers = Solver::tiers(song, options, withPayoff(true));
        ASSERT_EQ(tiers[1].size(), 1u) << c.drop;
        EXPECT_EQ(tiers[1][0].label, c.label);
        EXPECT_EQ(tiers[1][0].dropScore, 0.5);
        EXPECT_EQ(tiers[1][0].bias, 3.0);

        song.hz = 0;
        EXPECT_TRUE(Solver::tiers(song, options, withPayoff(true))[1].empty());
    }
}

}  // namespace
}  // namespace tavo
