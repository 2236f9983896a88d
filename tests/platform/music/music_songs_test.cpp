/*
 * Judges the analysis of generated songs against the grid they were made from, at three tempos.
 * Each test fetches the song of its tempo through song(), which analyses it on the first call and
 * hands out the same copy afterwards, and then holds one part of the result against the truth
 * document: rhythm, loudness, structure or instrument activity. A bar is 240 / bpm seconds, four
 * beats of 60 / bpm, so windows given in bars scale with the tempo.
 */
#include "platform/music/generated_song.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tavo {
namespace {

using MusicAnalyzer::Result;
using test::fMeasure;
using test::meanActivity;
using test::meanLoudness;
using test::Song;
using test::song;

// The parameter is the tempo in beats per minute.
class GeneratedSong : public ::testing::TestWithParam<int> {};

TEST_P(GeneratedSong, FindsTempoBeatsAndBars) {
    const Song& s = song(GetParam());
    ASSERT_TRUE(s.result.rhythm);
    const auto& rhythm = *s.result.rhythm;
    ASSERT_TRUE(rhythm.bpm);
    EXPECT_NEAR(*rhythm.bpm, GetParam(), 0.5);
    auto beats = s.truth["beats"].get<std::vector<double>>();
    double f = fMeasure(rhythm.beats, beats, 0.07);
    EXPECT_GE(f, 0.95);
    RecordProperty("beat_f_measure", std::to_string(f));
    // Every bar line is a true downbeat, and every downbeat with music after it has a bar line.
    auto bars = s.truth["bars"].get<std::vector<double>>();
    EXPECT_EQ(fMeasure(rhythm.bars, bars, 0.07), 1.0);
    // The count compares doubles exactly: a bar line must be the very number of one of the beats,
    // not just close to it.
    for (double bar : rhythm.bars) EXPECT_TRUE(std::count(rhythm.beats.begin(), rhythm.beats.end(), bar)) << bar;
}

TEST_P(GeneratedSong, LoudnessRisesThroughTheBuildAndJumpsAtTheDrop) {
    const Song& s = song(GetParam());
    ASSERT_TRUE(s.result.loudness);
    const double bar = 240.0 / GetParam(), drop = s.truth["drop"];
    // The build's four bars (the last beat before the drop is a silent gap).
    double previous = -INFINITY;
    // Counts bars back from the drop, so 4 down to 1 is the order of the song. The first bar only
    // has to beat minus infinity, which is also what meanLoudness gives for a window without
    // finite values, so a silent first bar fails.
    for (int b = 4; b >= 1; --b) {
        // The last bar is measured over three of its four beats to keep the gap out: at 120 bpm it
        // runs from 2 s to 0.5 s before the drop.
        double level = meanLoudness(s.result, drop - b * bar, drop - b * bar + (b == 1 ? 0.75 : 1) * bar);
        EXPECT_GT(level, previous + 0.5) << "build bar " << 5 - b;
        previous = level;
    }
    double gap = meanLoudness(s.result, s.truth["silence"][0], s.truth["silence"][1]);
    double landed = meanLoudness(s.result, drop, drop + bar);
    // After the loop, previous holds the level of the build's last bar.
    EXPECT_GT(landed, previous + 2);
    EXPECT_GT(landed, gap + 4);
}

TEST_P(GeneratedSong, PlacesSectionsAtTheTrueBoundaries) {
    const Song& s = song(GetParam());
    ASSERT_TRUE(s.result.structure);
    const auto& sections = s.result.structure->sections;
    const double bar = 240.0 / GetParam();
    auto truth = s.truth["sections"].get<std::vector<double>>();
    // Without this cap, a result that starts a section in every bar would pass the nearness check
    // below. One surplus section is allowed.
    EXPECT_LE(sections.size(), truth.size() + 1);
    for (double t : truth) {
        bool near = false;
        // Half a bar either way is 1 s at 120 bpm.
        for (const auto& sec : sections) near = near || std::fabs(sec.start - t) <= 0.5 * bar;
        EXPECT_TRUE(near) << "no section starts near " << t;
    }
    // Both lists cover the song without holes; segments split at every section start.
    for (const auto* list : {&sections, &s.result.structure->segments}) {
        ASSERT_FALSE(list->empty());
        EXPECT_EQ(list->front().start, 0);
        EXPECT_NEAR(list->back().end, s.truth["duration"].get<double>(), 0.01);
        // Exact equality, so neighbours must share the same boundary value and can neither overlap
        // nor leave a gap.
        for (std::size_t i = 1; i < list->size(); ++i) EXPECT_EQ((*list)[i].start, (*list)[i - 1].end);
    }
    for (const auto& sec : sections) {
        bool split = false;
        for (const auto& seg : s.result.structure->segments) split = split || seg.start == sec.start;
        EXPECT_TRUE(split) << sec.start;
    }
}

TEST_P(GeneratedSong, DrumsAndBassFillTheDropAndLeaveTheGap) {
    const Song& s = song(GetParam());
    ASSERT_TRUE(s.result.instrumentActivity);
    const double bar = 240.0 / GetParam(), drop = s.truth["drop"];
    const auto& inst = s.result.instrumentActivity->instruments;
    for (const char* name : {"drum", "bass", "vocal"}) {
        // Has to stop the test when the name is missing, because at() would throw on the next
        // line.
        ASSERT_TRUE(inst.count(name)) << name;
        const auto& curve = inst.at(name);
        // One value per 0.1 s from 0, each in 0..1.
        ASSERT_FALSE(curve.empty());
        for (std::size_t i = 0; i < curve.size(); ++i) {
            EXPECT_NEAR(curve[i].time, 0.1 * static_cast<double>(i), 1e-9);
            EXPECT_GE(curve[i].value, 0);
            EXPECT_LE(curve[i].value, 1);
        }
    }
    for (const char* name : {"drum", "bass"}) {
        double intro = meanActivity(s.result, name, 0, 4 * bar);
        double dropped = meanActivity(s.result, name, drop, drop + 2 * bar);
        EXPECT_GT(dropped, intro + 0.2) << name;
        EXPECT_GT(dropped, 0.5) << name;
    }
    // The build's last bar is left out because the silent gap at its end would lower the mean and
    // make the rise at the drop easier to reach.
    double build = meanActivity(s.result, "bass", drop - 4 * bar, drop - bar);
    EXPECT_GT(meanActivity(s.result, "bass", drop, drop + 2 * bar), build + 0.2);
    // The middle of the silent beat: only tails of the build ring there.
    double mid = 0.5 * (s.truth["silence"][0].get<double>() + s.truth["silence"][1].get<double>());
    // At one value per 0.1 s the window holds about two values of each curve. The limit applies to
    // the average of both instruments, so 0.2 for the drums and 0.06 for the bass would still pass
    // with 0.13.
    double quiet = 0.5 * (meanActivity(s.result, "drum", mid - 0.05, mid + 0.15) +
                          meanActivity(s.result, "bass", mid - 0.05, mid + 0.15));
    EXPECT_LT(quiet, 0.15);
}

// Bars last about 2.67, 2 and 1.71 s at these tempos.
INSTANTIATE_TEST_SUITE_P(Tempos, GeneratedSong, ::testing::Values(90, 120, 140));

}  // namespace
}  // namespace tavo
