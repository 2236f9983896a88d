#include "platform/music/music_beats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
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

Pulse filledGroove(const FilledGroove& g) {
    const std::size_t n = 60 * kFps;
    Pulse p;
    for (auto* v :
         {&p.low, &p.mid, &p.high, &p.drive, &p.all, &p.tempo, &p.attack, &p.struck, &p.kick, &p.snare, &p.beat})
        v->assign(n, 0.0);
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
    for (std::size_t i = 0; i < n; ++i) {
        p.all[i] = p.drive[i] + 0.1 * p.high[i];
        p.tempo[i] = p.drive[i] + 0.3 * p.high[i];
    }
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

}  // namespace
