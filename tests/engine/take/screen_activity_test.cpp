/*
 * Checks how per-cell picture changes become screen scores and then timed events, with hand-made
 * series in place of a movie. The first tests give Grid::region a list of cell scores and read
 * back one rectangle. The next send change values and person masks through Grid::screen, which
 * yields a score and an optional focus rectangle per sample. The later ones start from such series
 * and expect reveals, scrolls and typing from Picture::screenEvents, or face changes from
 * Picture::faceEvents. Ten samples make a second throughout.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/take/picture_grid.h"
#include "engine/take/picture_scan.h"
#include "engine/take/screen_activity.h"

namespace tavo::TakeAnalyzer {
namespace {

using Kind = TakeEvent::Kind;

// ---- focus rectangle --------------------------------------------------------------------------

TEST(ScreenRegion, OneFullCellIsItsOwnRectangle) {
    // A 180 x 320 picture in cells of 10 has 18 columns and 32 rows, so a score list holds 18 * 32
    // = 576 entries.
    const Grid grid{180, 320, 10};
    std::vector<double> s(576, 0.0);
    // Cells are numbered row by row: row 7, column 5 is index 7 * 18 + 5 = 131. The rectangle
    // comes back in fractions of the picture, x and w by columns, y and h by rows.
    s[7 * 18 + 5] = 1.0;
    const auto r = grid.region(s);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->x, 5.0 / 18);
    EXPECT_DOUBLE_EQ(r->y, 7.0 / 32);
    EXPECT_DOUBLE_EQ(r->w, 1.0 / 18);
    EXPECT_DOUBLE_EQ(r->h, 1.0 / 32);
}

TEST(ScreenRegion, WeakOrScatteredScoresGiveNoRectangleAndOutliersAreLeftOut) {
    const Grid grid{180, 320, 10};
    std::vector<double> s(576, 0.0);
    // The 0.24 lies just under the 0.25 that makes a cell active. The two active cells sum to 0.9;
    // with the third counted it would be 1.14 and a rectangle would come out.
    s[0] = 0.5, s[1] = 0.4, s[2] = 0.24;  // active cells sum below 1
    EXPECT_EQ(grid.region(s), std::nullopt);
    // The sum here is 576 * 0.2 = 115.2, so a large total does not help when no single cell is
    // active.
    EXPECT_EQ(grid.region(std::vector<double>(576, 0.2)), std::nullopt);  // nothing reaches 0.25

    // A block of 3 x 8 full cells, and one weak cell far right: under 5 % of the weight.
    std::fill(s.begin(), s.end(), 0.0);
    for (int r = 10; r < 18; ++r)
        for (int c = 2; c < 5; ++c) s[r * 18 + c] = 1.0;
    // This cell is active, but holds only 0.3 of 24.3 in all, about 1.2 %. If it were kept, the
    // rectangle would reach from column 2 to column 16 and be 15/18 wide.
    s[12 * 18 + 16] = 0.3;
    const auto r = grid.region(s);
    ASSERT_TRUE(r);
    EXPECT_DOUBLE_EQ(r->x, 2.0 / 18);
    EXPECT_DOUBLE_EQ(r->w, 3.0 / 18);
    EXPECT_DOUBLE_EQ(r->y, 10.0 / 32);
    EXPECT_DOUBLE_EQ(r->h, 8.0 / 32);
}

// ---- screen series ----------------------------------------------------------------------------

// A small grid of 4 x 4 cells and n samples of changes, all 0 unless set.
struct Changes {
    Grid grid{40, 40, 10};
    std::int64_t n;
    std::vector<std::vector<float>> at;
    explicit Changes(std::int64_t samples)
        : n(samples), at(static_cast<std::size_t>(samples), std::vector<float>(16, 0)) {}
    // Gives one cell a steady background, which its median then follows. It overwrites the cell at
    // all samples, so spikes have to be set after it.
    void everywhere(float v, int cell) {
        for (auto& s : at) s[cell] = v;
    }
    Grid::Activity run(const CellSeries<std::uint8_t>& person) const {
        CellSeries<float> change(n, 16);
        // Starts at 1 because a change compares a sample with the one before it. Whatever a test
        // puts in at[0] is dropped here.
        for (std::int64_t k = 1; k < n; ++k) change.set(k, at[static_cast<std::size_t>(k)]);
        return grid.screen(change, person);
    }
    // No mask is set in this series, so no cell is left out for being near a person.
    Grid::Activity run() const { return run(CellSeries<std::uint8_t>(n, 16)); }
};

TEST(ScreenSeries, QuietCellsScoreAboveAFloorAndSamplesWithoutChangeAreZero) {
    Changes c(30);
    // Cell 5 is 0 at nearly all samples, so its median is 0 and it counts as quiet. The expected
    // scores fit (change - 3) / 12, held between 0 and 1: 9 gives 0.5, while 20 would give 1.42
    // and is cut to 1.
    c.at[10][5] = 20;  // clamps at 1
    c.at[11][5] = 3;   // the floor: 0
    c.at[12][5] = 9;   // half
    c.at[0][5] = 50;   // sample 0 has no change list at all
    const auto a = c.run();
    ASSERT_EQ(a.screen.size(), 30u);
    // The screen score is the sum of the cell scores divided by the number of cells, so one full
    // cell of 16 gives 1/16.
    EXPECT_DOUBLE_EQ(a.screen[10], 1.0 / 16);
    EXPECT_DOUBLE_EQ(a.screen[11], 0.0);
    EXPECT_DOUBLE_EQ(a.screen[12], 0.5 / 16);
    EXPECT_DOUBLE_EQ(a.screen[0], 0.0);
    EXPECT_FALSE(a.focus[0]);
    ASSERT_TRUE(a.focus[10]);
    // With 4 columns, cell 5 is row 1, column 1, and each cell is a quarter of the picture wide
    // and high.
    EXPECT_EQ(*a.focus[10], (Rect{0.25, 0.25, 0.25, 0.25}));
    EXPECT_FALSE(a.focus[12]);  // 0.5 in all is below 1
}

TEST(ScreenSeries, CellsNearThePersonNeverScore) {
    Changes c(30);
    // Both spikes are strong enough for a full score. A result of 2/16 would mean that the person
    // in cell 1 did not block its neighbour, cell 0.
    c.at[10][0] = 20;   // next to the person cell
    c.at[10][15] = 20;  // far from it
    CellSeries<std::uint8_t> person(30, 16);
    std::vector<std::uint8_t> mask(16, 0);
    mask[1] = 1;
    person.set(12, mask);  // the nearest mask at or after sample 10
    const auto a = c.run(person);
    EXPECT_DOUBLE_EQ(a.screen[10], 1.0 / 16);
    // The mask before the sample counts as well.
    Changes d(30);
    d.at[20][0] = 20;
    const auto b = d.run(person);
    EXPECT_DOUBLE_EQ(b.screen[20], 0.0);
}

TEST(ScreenSeries, BusyCellsScoreOnlyShortSettledSpikesOverTheirMedian) {
    struct Case {
        const char* what;
        float background;          // change of cell 5 at every sample
        std::vector<int> samples;  // samples where it spikes
        float spike;
        int probe;     // sample whose score is checked
        double score;  // of cell 5 there
    };
    // The rows fit a limit of 8 or three times the median, whichever is greater, and a score of
    // (spike - 3 * median) / 12 up to 1. Median 2 with a spike of 8 gives (8 - 6) / 12 = 2/12;
    // median 4 with 15 gives (15 - 12) / 12 = 3/12. The last four rows turn on time: a spike may
    // last three samples but not four, and one at 26 of 30 has only three samples left after it.
    const std::vector<Case> cases{
        {"median 2, at the floor", 2, {12}, 8, 12, 2.0 / 12},
        {"median 2, below the floor", 2, {12}, 7.9f, 12, 0},
        {"median 4 needs 12", 4, {12}, 11.9f, 12, 0},
        {"median 4, over 12", 4, {12}, 15, 12, 3.0 / 12},
        {"three samples settle", 2, {12, 13, 14}, 20, 13, 1.0},
        {"four samples do not", 2, {12, 13, 14, 15}, 20, 13, 0},
        {"too near the end", 2, {26}, 20, 26, 0},
        {"five samples left after it", 2, {24}, 20, 24, 1.0},
    };
    for (const Case& t : cases) {
        Changes c(30);
        c.everywhere(t.background, 5);
        // At most four of the 30 samples spike, so the median stays at the background value.
        for (int k : t.samples) c.at[static_cast<std::size_t>(k)][5] = t.spike;
        const auto a = c.run();
        EXPECT_NEAR(a.screen[static_cast<std::size_t>(t.probe)], t.score / 16, 1e-9) << t.what;
    }
}

TEST(ScreenSeries, NoSpikeScoresWhenMoreThanAQuarterOfTheBusyCellsSpike) {
    // A quarter of 16 busy cells is 4. Exactly a quarter still scores, 1 per cell and so 4/16 in
    // all; with 5 the scores of all of them are dropped.
    for (int spiking : {4, 5}) {
        Changes c(30);
        for (int cell = 0; cell < 16; ++cell) c.everywhere(2, cell);
        for (int cell = 0; cell < spiking; ++cell) c.at[12][static_cast<std::size_t>(cell)] = 20;
        const auto a = c.run();
        EXPECT_NEAR(a.screen[12], spiking == 4 ? 4.0 / 16 : 0.0, 1e-9) << spiking << " of 16 busy cells";
    }
}

// ---- screen events ----------------------------------------------------------------------------

struct Series {
    // The three series run in parallel, one entry per sample, and are built with the same length.
    std::vector<double> screen;
    std::vector<std::optional<Rect>> focus;
    std::vector<std::uint8_t> moved;
    explicit Series(std::size_t n) : screen(n, 0.0), focus(n), moved(n, 0) {}
    std::vector<TakeEvent> events() const { return Picture::screenEvents(screen, focus, moved); }
    // Runs the detection anew on each call, so a test can change the series and ask again.
    std::vector<TakeEvent> of(Kind kind) const {
        std::vector<TakeEvent> out;
        for (const TakeEvent& e : events())
            if (e.kind == kind) out.push_back(e);
        return out;
    }
};

TEST(ScreenEvents, ARevealIsAPeakWellAboveTheSamplesBeforeIt) {
    Series s(40);
    s.screen[20] = 0.25;
    s.focus[20] = Rect{0.1, 0.2, 0.5, 0.3};
    auto r = s.of(Kind::reveal);
    ASSERT_EQ(r.size(), 1u);
    // The change at sample 20 happened between samples 19 and 20, and the event takes the earlier
    // time, 19 / 10 = 1.9 s. The strength is twice the score: 2 * 0.25 = 0.5.
    EXPECT_DOUBLE_EQ(r[0].time, 1.9);
    EXPECT_DOUBLE_EQ(r[0].strength, 0.5);
    EXPECT_EQ(r[0].region, s.focus[20]);
    EXPECT_FALSE(r[0].end);

    // Not when the content moved, not below 0.03, not over a busy baseline.
    Series m = s;
    m.moved[20] = 1;
    EXPECT_TRUE(m.of(Kind::reveal).empty());
    Series low(40);
    low.screen[20] = 0.029;
    EXPECT_TRUE(low.of(Kind::reveal).empty());
    Series busy(40);
    // Fills samples 14 to 18 and leaves 19 at 0, so the baseline of 0.08 cannot come from the
    // sample right before the peak alone.
    for (int k = 14; k < 19; ++k) busy.screen[static_cast<std::size_t>(k)] = 0.08;
    busy.screen[20] = 0.25;  // needs 3 x 0.08 + 0.02 = 0.26
    EXPECT_TRUE(busy.of(Kind::reveal).empty());
    // A peak that just reaches the limit counts.
    busy.screen[20] = 0.26;
    EXPECT_EQ(busy.of(Kind::reveal).size(), 1u);
    // A take of one sample has none.
    Series one(1);
    one.screen[0] = 1;
    EXPECT_TRUE(one.events().empty());
}

TEST(ScreenEvents, OfTwoRevealsWithinHalfASecondTheStrongerStays) {
    struct Case {
        int apart;
        double second;
        std::vector<double> times;
    };
    // The first peak is at sample 11, so its time is 1.0 s. Of two equal peaks three samples apart
    // the earlier one stays. Five samples are exactly half a second, and there both stay.
    for (const Case& c : {Case{3, 0.36, {1.3}}, Case{3, 0.2, {1.0}}, Case{3, 0.25, {1.0}}, Case{5, 0.2, {1.0, 1.5}}}) {
        Series s(60);
        s.screen[11] = 0.25;
        s.screen[static_cast<std::size_t>(11 + c.apart)] = c.second;
        std::vector<double> times;
        for (const TakeEvent& e : s.of(Kind::reveal)) times.push_back(e.time);
        ASSERT_EQ(times.size(), c.times.size()) << c.apart << " " << c.second;
        for (std::size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], c.times[i], 1e-12);
    }
}

TEST(ScreenEvents, ScrollsAreRunsOfMovedSamplesBridgingOneGap) {
    struct Case {
        std::vector<int> moved;
        std::vector<std::pair<double, double>> spans;
        double strength;  // of the first
    };
    // A span runs from the sample before the first moved one to the last moved one: 10 to 12 gives
    // 0.9 to 1.2 s. Two moved samples are too few. In the fourth row samples 12 and 13 are both
    // missing, which splits the run and leaves only a pair.
    const std::vector<Case> cases{
        {{10, 11}, {}, 0},
        {{10, 11, 12}, {{0.9, 1.2}}, 0.4},
        {{10, 11, 13}, {{0.9, 1.3}}, 0.3},  // 2 x the mean over [10, 14)
        {{10, 11, 14}, {}, 0},
        {{10, 11, 12, 20, 21, 23}, {{0.9, 1.2}, {1.9, 2.3}}, 0.4},
    };
    for (const Case& c : cases) {
        Series s(40);
        // A bridged sample keeps the score 0 and still counts in the mean: (0.2 + 0.2 + 0 + 0.2) /
        // 4 = 0.15, which gives the strength 0.3.
        for (int k : c.moved) s.moved[static_cast<std::size_t>(k)] = 1, s.screen[static_cast<std::size_t>(k)] = 0.2;
        // Together the two rectangles span x from 0.1 to 0.7 and y from 0.1 to 0.4, hence the
        // width 0.6 and height 0.3 below.
        s.focus[10] = Rect{0.1, 0.1, 0.2, 0.2};
        s.focus[11] = Rect{0.2, 0.3, 0.5, 0.1};
        const auto events = s.of(Kind::scroll);
        ASSERT_EQ(events.size(), c.spans.size()) << c.moved.size();
        for (std::size_t i = 0; i < events.size(); ++i) {
            EXPECT_NEAR(events[i].time, c.spans[i].first, 1e-12);
            EXPECT_NEAR(*events[i].end, c.spans[i].second, 1e-12);
        }
        if (events.empty()) continue;
        EXPECT_NEAR(events[0].strength, c.strength, 1e-12);
        ASSERT_TRUE(events[0].region);  // the union of the run's focus rectangles
        EXPECT_NEAR(events[0].region->x, 0.1, 1e-12);
        EXPECT_NEAR(events[0].region->y, 0.1, 1e-12);
        EXPECT_NEAR(events[0].region->w, 0.6, 1e-12);
        EXPECT_NEAR(events[0].region->h, 0.3, 1e-12);
    }
    // Too little change does not scroll; strong change caps the strength at 1.
    Series weak(40);
    // Ten moved samples are long enough for a scroll, so the low score alone is what prevents one.
    for (int k = 10; k < 20; ++k)
        weak.moved[static_cast<std::size_t>(k)] = 1, weak.screen[static_cast<std::size_t>(k)] = 0.049;
    EXPECT_TRUE(weak.of(Kind::scroll).empty());
    for (int k = 10; k < 20; ++k) weak.screen[static_cast<std::size_t>(k)] = 0.7;
    ASSERT_EQ(weak.of(Kind::scroll).size(), 1u);
    EXPECT_DOUBLE_EQ(weak.of(Kind::scroll)[0].strength, 1.0);
    EXPECT_FALSE(weak.of(Kind::scroll)[0].region);
}

TEST(ScreenEvents, TypingIsASecondOfSmallChangesInASmallPlace) {
    const Rect key{0.3, 0.6, 0.1, 0.05};
    // Sets score and focus at the listed samples only. The others stay at 0 without a focus, like
    // the pauses between keystrokes.
    auto typed = [&](const std::vector<int>& samples, Rect where, double v) {
        Series s(40);
        for (int k : samples) s.screen[static_cast<std::size_t>(k)] = v, s.focus[static_cast<std::size_t>(k)] = where;
        return s.of(Kind::typing);
    };
    // Samples 5 to 14 are ten samples, one second, and the pauses of three samples do not end the
    // run. Four active samples of ten give the strength 0.4.
    const auto t = typed({5, 9, 13, 14}, key, 0.01);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_NEAR(t[0].time, 0.4, 1e-12);
    EXPECT_NEAR(*t[0].end, 1.4, 1e-12);
    EXPECT_NEAR(t[0].strength, 0.4, 1e-12);
    ASSERT_TRUE(t[0].region);
    EXPECT_NEAR(t[0].region->x, key.x, 1e-12);
    EXPECT_NEAR(t[0].region->y, key.y, 1e-12);
    EXPECT_NEAR(t[0].region->w, key.w, 1e-12);
    EXPECT_NEAR(t[0].region->h, key.h, 1e-12);
    EXPECT_TRUE(typed({5, 9, 13}, key, 0.01).empty());                       // 9 samples
    EXPECT_TRUE(typed({5, 10, 14}, key, 0.01).empty());                      // a gap of 4 ends the run
    EXPECT_TRUE(typed({5, 9, 13, 14}, Rect{0, 0, 0.5, 0.5}, 0.01).empty());  // too large a place
    EXPECT_TRUE(typed({5, 9, 13, 14}, key, 0.06).empty());                   // too much change
    EXPECT_TRUE(typed({5, 9, 13, 14}, key, 0.001).empty());                  // too little
    // Density below 0.4 in a long run: no event.
    EXPECT_TRUE(typed({0, 4, 8, 12, 16, 20, 24, 28}, key, 0.01).empty());
}

TEST(ScreenEvents, ComeAsRevealsThenScrollsThenTypings) {
    Series s(80);
    // The score 0.01 is under the 0.03 a reveal needs, and the next block is marked as moved, so
    // each block makes one kind of event. The order is by kind and not by time: the reveal at 5.9
    // s comes before the typing that starts at 0.4 s.
    for (int k = 5; k < 20; ++k)
        s.screen[static_cast<std::size_t>(k)] = 0.01, s.focus[static_cast<std::size_t>(k)] = Rect{0.1, 0.1, 0.1, 0.1};
    for (int k = 30; k < 34; ++k) s.moved[static_cast<std::size_t>(k)] = 1, s.screen[static_cast<std::size_t>(k)] = 0.3;
    s.screen[60] = 0.5;
    const auto e = s.events();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].kind, Kind::reveal);
    EXPECT_EQ(e[1].kind, Kind::scroll);
    EXPECT_EQ(e[2].kind, Kind::typing);
}

// ---- face events ------------------------------------------------------------------------------

TEST(FaceEvents, FiveSamplesOnTheOtherSideChangeTheState) {
    using Picture::faceEvents;
    // A series that stays on one side from its first sample has no change to report, whichever
    // side that is.
    EXPECT_TRUE(faceEvents({}).empty());
    EXPECT_TRUE(faceEvents(std::vector<double>(30, 0.4)).empty());
    EXPECT_TRUE(faceEvents(std::vector<double>(30, 0.0)).empty());

    std::vector<double> f(30, 0.4);
    // Differs from the 0.4 around it, so that the strength of faceOut can be traced to the last
    // sample before the gap.
    f[9] = 0.35;
    for (int k = 10; k < 14; ++k) f[static_cast<std::size_t>(k)] = 0.02;  // a gap of 4 (0.02 is absent)
    EXPECT_TRUE(faceEvents(f).empty());
    f[14] = 0;  // a gap of 5
    // Five samples with a face, the last of them weak but still present. The strength of faceIn is
    // the highest value, 0.5, and not the 0.3 it begins with.
    f[15] = 0.3, f[16] = 0.5, f[17] = 0.45, f[18] = 0.3, f[19] = 0.1;
    const auto e = faceEvents(f);
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].kind, TakeEvent::Kind::faceOut);
    // The time is that of the first sample on the new side, 10 / 10 = 1.0 s, although the change
    // is certain only at the fifth. Unlike the screen events, it is not set one sample earlier.
    EXPECT_NEAR(e[0].time, 1.0, 1e-12);
    EXPECT_DOUBLE_EQ(e[0].strength, 0.35);
    EXPECT_EQ(e[1].kind, TakeEvent::Kind::faceIn);
    EXPECT_NEAR(e[1].time, 1.5, 1e-12);
    EXPECT_DOUBLE_EQ(e[1].strength, 0.5);
    EXPECT_FALSE(e[1].end);
    EXPECT_FALSE(e[1].region);

    // A face arriving at the very end is still reported.
    std::vector<double> late(10, 0.0);
    for (int k = 5; k < 10; ++k) late[static_cast<std::size_t>(k)] = 0.2;
    const auto l = faceEvents(late);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_NEAR(l[0].time, 0.5, 1e-12);
}

}  // namespace
}  // namespace tavo::TakeAnalyzer
