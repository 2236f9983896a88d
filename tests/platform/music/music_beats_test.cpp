#include "platform/music/music_beats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace tavo::MusicAnalyzer::detail;

// A groove whose strokes fill the eighths between its beats: kick and chord on the beat, the bass
// on the "and" a little softer, hats and a guitar in sixteenths, kick and snare never taking turns.
// The drums alone cannot say whether its beat is the slow level or the eighths; the beat network's
// belief between the beats, against its belief on them, is given.
struct FilledGroove {
    const char* what;
    double bpm;        // the slow level, where the drums put the beat
    double heardAnd;   // the network's belief on each "and"; 0.9 on each beat
    double expectBpm;  // the level listeners count
};

void PrintTo(const FilledGroove& g, std::ostream* os) { *os << g.what; }

// A stroke of an envelope: its peak at the given time, falling off over two frames either side.
void bump(std::vector<double>& v, double seconds, double height) {
    const int c = static_cast<int>(std::lround(seconds * kFps));
    for (int d = -2; d <= 2; ++d)
        if (c + d >= 0 && c + d < static_cast<int>(v.size()))
            v[static_cast<std::size_t>(c + d)] =
                std::max(v[static_cast<std::size_t>(c + d)], height * (1 - 0.3 * std::abs(d)));
}

// A minute of nothing in every envelope.
Pulse silentPulse() {
    Pulse p;
    for (auto* v :
         {&p.low, &p.mid, &p.high, &p.drive, &p.all, &p.tempo, &p.attack, &p.struck, &p.kick, &p.snare, &p.beat})
        v->assign(60 * kFps, 0.0);
    return p;
}

// What the trackers follow, mixed from the drive and the hats as the analyser mixes them.
void mixFollowed(Pulse& p) {
    for (std::size_t i = 0; i < p.drive.size(); ++i) {
        p.all[i] = p.drive[i] + 0.1 * p.high[i];
        p.tempo[i] = p.drive[i] + 0.3 * p.high[i];
    }
}

Pulse filledGroove(const FilledGroove& g) {
    Pulse p = silentPulse();
    const double beat = 60 / g.bpm;
    for (double t = 0.5; t < 59; t += beat) {
        for (int s = 0; s < 4; ++s) {
            const double at = t + s * beat / 4;
            const double stroke = s == 0 ? 4.0 : s == 2 ? 3.0 : 1.0;
            bump(p.attack, at, stroke);
            bump(p.high, at, 1.5);
            bump(p.drive, at, s % 2 == 0 ? stroke : 0.0);
        }
        bump(p.low, t, 4);
        bump(p.kick, t, 4);
        bump(p.snare, t, 1);
        bump(p.mid, t + beat / 2, 3);
        bump(p.struck, t, 3);
        bump(p.struck, t + beat / 2, 2);
        bump(p.beat, t, 0.9);
        bump(p.beat, t + beat / 2, g.heardAnd);
    }
    mixFollowed(p);
    return p;
}

class FilledBetweenBeats : public ::testing::TestWithParam<FilledGroove> {};

// The network learned the levels songs are written at: where it hears the eighths as the slow
// beat's subdivision, a slow groove stays slow however busy its bass; where it hears a beat on
// every "and" as well, the beat is twice as fast, and past the fastest beat first sought only
// where it hears them nearly as well as the beats themselves.
TEST_P(FilledBetweenBeats, IsCountedAtTheLevelTheNetworkHears) {
    const auto& g = GetParam();
    const Pulse p = filledGroove(g);
    const Grid grid = findBeats(p, std::vector<double>(p.attack.size(), -10.0));  // loud throughout
    ASSERT_GT(grid.period, 0) << "no beat found";
    EXPECT_NEAR(60 / grid.period, g.expectBpm, 0.02 * g.expectBpm);
}

INSTANTIATE_TEST_SUITE_P(Levels, FilledBetweenBeats,
                         ::testing::Values(FilledGroove{"slowRhythmAndBlues", 84, 0.2, 84},
                                           FilledGroove{"slowBeatHeardTwice", 84, 0.9, 168},
                                           FilledGroove{"fastPolka", 110, 0.95, 220},
                                           FilledGroove{"busyBassAt110", 110, 0.7, 110}),
                         [](const ::testing::TestParamInfo<FilledGroove>& c) { return std::string(c.param.what); });

// A fast latin groove whose every drum stroke falls on the "and": conga slaps and a cascara
// between the beats, the kick on the "and" of two and of four. The three drum trackers follow
// envelopes that share these strokes and agree with one another on the "and"; only the beat
// network, which hears the beat mostly on every other one, and the piano's chords sit on the
// beats.
Pulse offBeatDrums(double bpm) {
    Pulse p = silentPulse();
    const double beat = 60 / bpm;
    int i = 0;
    for (double t = 0.5; t < 59; t += beat, ++i) {
        const double off = t + beat / 2;
        bump(p.attack, off, 4);
        bump(p.high, off, 2);
        bump(p.mid, off, 3);
        bump(p.snare, off, 3);
        bump(p.struck, off, 3);
        bump(p.drive, off, 3);
        if (i % 2 == 1) bump(p.low, off, 4), bump(p.kick, off, 4);
        bump(p.attack, t, 2);  // the piano's chords, softer than the slaps
        bump(p.beat, t, i % 2 == 0 ? 0.9 : 0.3);
    }
    mixFollowed(p);
    return p;
}

// However many drum trackers agree on the "and", the network's belief on their beats, far below
// its belief on its own, says they are not the beat.
TEST(OffBeatDrums, LeaveTheBeatsOnTheBeatTheNetworkHears) {
    const double bpm = 190, beat = 60 / bpm;
    const Pulse p = offBeatDrums(bpm);
    const Grid grid = findBeats(p, std::vector<double>(p.attack.size(), -10.0));
    ASSERT_GE(grid.beats.size(), 20U) << "no beat found";
    std::size_t onTheBeat = 0;
    for (double t : grid.beats) {
        const double phase = std::fmod(t - 0.5 + 10 * beat, beat) / beat;  // 0 on the beat, 0.5 on the "and"
        onTheBeat += std::min(phase, 1 - phase) < 0.1;
    }
    EXPECT_GT(static_cast<double>(onTheBeat) / static_cast<double>(grid.beats.size()), 0.9);
}

// A hymn without drums: soft chords on every beat, clear in the attacks, faint in the bands the
// drums would fill, where the organ's wavering is as loud. The drums' envelopes keep the beat
// hardly better than speech does; the attacks keep it clearly.
TEST(SoftChords, WithoutDrumsStillKeepABeat) {
    const double bpm = 76, beat = 60 / bpm;
    Pulse p = silentPulse();
    std::mt19937 random(7);
    std::uniform_real_distribution<double> waver(0.0, 1.0);
    for (auto* v : {&p.low, &p.mid, &p.high, &p.kick, &p.struck, &p.attack, &p.snare})
        for (double& x : *v) x = waver(random);
    for (double t = 0.5; t < 59; t += beat) {
        bump(p.attack, t, 2.5);
        bump(p.snare, t, 1.5);
        bump(p.mid, t, 1.0);
        bump(p.beat, t, 0.6);
    }
    for (std::size_t k = 0; k < p.drive.size(); ++k) p.drive[k] = p.low[k] + p.mid[k];
    mixFollowed(p);
    const Grid grid = findBeats(p, std::vector<double>(p.attack.size(), -20.0));
    ASSERT_GT(grid.period, 0) << "no beat found";
    EXPECT_NEAR(60 / grid.period, bpm, 0.02 * bpm);
}

// A slow 12/8 ballad: piano in triplet eighths, kick on 1 and 3, snare on 2 and 4, the network
// sure of each beat and hearing a little on each eighth. The tempo first voted is two eighths
// (84 a minute), but the beats are so clear that the trackers keep to them at 58; the song's
// tempo is then theirs, not one that counts each beat as one and a half.
TEST(TwelveEightBallad, HasTheTempoItsBeatsKeep) {
    const double bpm = 58, beat = 60 / bpm;
    Pulse p = silentPulse();
    int i = 0;
    for (double t = 0.5; t < 59; t += beat, ++i) {
        for (int e = 0; e < 3; ++e) {
            const double at = t + e * beat / 3;
            bump(p.attack, at, e == 0 ? 3.0 : 2.0);
            bump(p.mid, at, 1.0);
            bump(p.high, at, 1.0);
            if (e > 0) bump(p.beat, at, 0.3);
        }
        auto& drum = i % 2 == 0 ? p.kick : p.snare;
        bump(drum, t, 4);
        bump(i % 2 == 0 ? p.low : p.mid, t, 4);
        bump(p.struck, t, 4);
        bump(p.beat, t, 0.95);
    }
    for (std::size_t k = 0; k < p.drive.size(); ++k) p.drive[k] = p.low[k] + p.mid[k];
    mixFollowed(p);
    const Grid grid = findBeats(p, std::vector<double>(p.attack.size(), -10.0));
    ASSERT_GE(grid.beats.size(), 20U) << "no beat found";
    std::vector<double> gaps;
    for (std::size_t k = 1; k < grid.beats.size(); ++k) gaps.push_back(grid.beats[k] - grid.beats[k - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<long>(gaps.size() / 2), gaps.end());
    EXPECT_NEAR(gaps[gaps.size() / 2], beat, 0.02 * beat);
    EXPECT_NEAR(60 / grid.period, bpm, 0.02 * bpm);
}

}  // namespace
