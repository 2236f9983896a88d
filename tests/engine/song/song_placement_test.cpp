/*
 * Builds one synthetic song map by hand and checks the placement queries on it, so expected times
 * follow from the fixture's numbers and no audio is analysed. The fixture leaves its list of drops
 * empty. Tests of stretches and start times therefore store the result of the drop search in the
 * map first, while the search itself and the opening query work straight from the curves and grid.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/model/song_map.h"

namespace tavo {
namespace {

// A 40 s song at 120 BPM: a quiet intro, a groove from 8 s whose loudness rises towards 23.5 s,
// half a second of silence, then a full drop at 24 s that lasts to the end.
SongMap songWithDrop() {
    SongMap m;
    m.source = "song.wav";
    m.duration = 40;
    m.bpm = 120;
    for (int i = 0; i < 80; ++i) m.beats.push_back(i * 0.5);
    for (int i = 0; i < 20; ++i) m.bars.push_back(i * 2.0);
    m.sections = {{0, 8}, {8, 24}, {24, 40}};
    m.phrases = {{0, 8}, {8, 16}, {16, 24}, {24, 32}, {32, 40}};
    // Ten samples a second with both ends included: 40 * 10 + 1.
    const int n = 401;
    m.drums.assign(n, 0);
    m.bass.assign(n, 0);
    m.vocal.assign(n, 0);
    m.loudness.assign(n, 0.2);
    m.energy.assign(n, 0.1);
    for (int i = 0; i < n; ++i) {
        const double t = i / 10.0;
        // From 23.5 s to 24 s neither branch applies, so the samples keep the intro's levels
        // assigned above; that hole is the gap the drop search must report.
        if (t >= 8 && t < 23.5) {
            m.drums[i] = 0.4;
            m.bass[i] = 0.3;
            m.loudness[i] = 0.3 + 0.4 * (t - 8) / 15.5;
            m.energy[i] = 0.3 + 0.3 * (t - 8) / 15.5;
        } else if (t >= 24) {
            m.drums[i] = 0.9;
            m.bass[i] = 0.8;
            m.loudness[i] = 1;
            m.energy[i] = 1;
        }
    }
    return m;
}

TEST(SongPlacement, BarAndBeatLengths) {
    SongMap m = songWithDrop();
    EXPECT_EQ(m.barLength(), 2);
    EXPECT_EQ(m.beatLength(), 0.5);
    m.bars.clear();
    EXPECT_EQ(m.barLength(), 2);  // 240 / 120
    m.bpm = 0;
    // Without bars or tempo the lengths are those of 1 BPM, so they stay finite.
    EXPECT_EQ(m.barLength(), 240);
    EXPECT_EQ(m.beatLength(), 60);
}

TEST(SongPlacement, FindsTheDropWithItsGapAndBuild) {
    const SongMap m = songWithDrop();
    const auto drops = m.findDrops(std::nullopt, 6);
    ASSERT_FALSE(drops.empty());
    const Drop& d = drops.front();
    EXPECT_EQ(d.time, 24);
    ASSERT_TRUE(d.gap.has_value());
    EXPECT_DOUBLE_EQ(d.gap->start, 23.5);
    EXPECT_DOUBLE_EQ(d.gap->end, 24.0);
    ASSERT_TRUE(d.build.has_value());
    EXPECT_LT(*d.build, 24);
    EXPECT_GT(d.score, 0.5);
    for (std::size_t i = 1; i < drops.size(); ++i) {
        EXPECT_LE(drops[i].score, drops[i - 1].score) << "strongest first";
        EXPECT_GE(std::fabs(drops[i].time - d.time), 7.0) << "kept drops lie 3.5 bars apart";
    }
    EXPECT_TRUE(m.findDrops(std::nullopt, 0).empty());
    // Candidates before 1.5 bars or within 2 bars of the end are never scored.
    for (const Drop& c : m.findDrops(std::nullopt, 20)) {
        // With 2 s bars the limits are 1.5 * 2 = 3 s and 40 - 2 * 2 = 36 s.
        EXPECT_GE(c.time, 3);
        EXPECT_LE(c.time, 36);
    }
    // The range is 5 s long, less than the 7 s that kept drops lie apart, so two cannot both fit.
    EXPECT_TRUE(m.findDrops(Span{25, 30}, 6).size() <= 1);
}

TEST(SongPlacement, WindowMovesTimesToTheStretch) {
    SongMap m = songWithDrop();
    m.bars[5] = 9.9999995;  // counts as the stretch's first bar
    m.drops = m.findDrops(std::nullopt, 6);
    const auto w = m.window(10, 8);
    ASSERT_FALSE(w.bars.empty());
    EXPECT_NEAR(w.bars.front(), 0, 1e-6);
    EXPECT_NEAR(w.bars.back(), 6, 1e-9) << "a bar at exactly 18 s lies outside [10, 18)";
    EXPECT_EQ(w.beats.size(), 16u);
    const auto atDrop = m.window(20, 8);
    ASSERT_FALSE(atDrop.drops.empty());
    // Times count from the stretch's start: 24 - 20 = 4, and the gap moves along with its drop.
    EXPECT_EQ(atDrop.drops.front().time, 4);
    EXPECT_DOUBLE_EQ(atDrop.drops.front().gap->start, 3.5);
}

TEST(SongPlacement, BestStartLandsTheDropWhereAsked) {
    SongMap m = songWithDrop();
    m.drops = m.findDrops(std::nullopt, 6);
    auto p = m.bestStart(8, 24);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->drop.time, 24);
    // The drop lands 8 s in, so the start is 24 - 8 = 16; 16 + 24 = 40 just reaches the song's
    // end.
    EXPECT_EQ(p->start, 16);
    // A reel longer than what is left after any start that lands the drop: nothing fits.
    EXPECT_FALSE(m.bestStart(8, 60).has_value());
    SongMap none = songWithDrop();
    EXPECT_FALSE(none.bestStart(8, 24).has_value()) << "no stored drops, no placement";
}

TEST(SongPlacement, OpeningDropIsTheStrongestCandidateInRange) {
    const SongMap m = songWithDrop();
    auto hit = m.openingDrop({5, 16});
    ASSERT_TRUE(hit.has_value());
    // The groove's entry at 8 s counts here, as the drop at 24 s lies outside the range.
    EXPECT_EQ(hit->time, 8);
    EXPECT_FALSE(m.openingDrop({100, 120}).has_value());
    EXPECT_FALSE(SongMap{}.openingDrop({0, 10}).has_value());
}

}  // namespace
}  // namespace tavo
