// The song analysis end to end on generated songs whose grid and drops are known.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/song/song_analyzer.h"
#include "support/run_process.h"
#include "support/styled_songs.h"

namespace tavo {
namespace {

const std::string kGenerator = TAVO_BINARY_DIR "/tests/fixtures/tavo-sample-song";

class SongQuality : public ::testing::TestWithParam<double> {};

TEST_P(SongQuality, TempoBarsAndDropMatchTheTruth) {
    const double bpm = GetParam();
    auto dir = std::filesystem::temp_directory_path() / ("song-quality-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto wav = dir / "song.wav", truthFile = dir / "truth.json";
    ASSERT_EQ(std::system((kGenerator + " " + wav.string() + " " + truthFile.string() + " --bpm " +
                           std::to_string(bpm) + " --seconds 40")
                              .c_str()),
              0);
    const auto truth = nlohmann::json::parse(std::ifstream(truthFile));
    const SongMap m = SongAnalyzer::analyze(wav, std::nullopt, std::nullopt);

    EXPECT_NEAR(m.bpm, bpm, 0.5);
    const double bar = 240 / bpm;
    // Every true downbeat has a bar line within 70 ms.
    int matched = 0;
    for (double t : truth["bars"]) {
        for (double b : m.bars)
            if (std::fabs(b - t) <= 0.07) {
                ++matched;
                break;
            }
    }
    EXPECT_EQ(matched, static_cast<int>(truth["bars"].size()));
    ASSERT_FALSE(m.drops.empty());
    EXPECT_NEAR(m.drops.front().time, truth["drop"].get<double>(), bar) << "the true drop is ranked first";
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Tempi, SongQuality, ::testing::Values(90.0, 120.0, 140.0));

// The styles a beat tracker meets: kicks on every beat under off-beat hats, half-time and
// syncopated grooves, soft drumless intros, swing, a tempo change, silences before drops, and
// music that starts after silence or noise.
struct Analysed {
    nlohmann::json truth;
    SongMap map;
};

// Generates the styled song and analyses it as the engine does.
Analysed analysed(const test::StyledSong& song) {
    auto dir = std::filesystem::temp_directory_path() / ("song-styles-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto wav = dir / (song.name() + ".wav"), truthFile = dir / (song.name() + ".json");
    auto argv = song.arguments(wav.string(), truthFile.string());
    argv.insert(argv.begin(), kGenerator);
    const auto made = test::runProcess(argv);
    EXPECT_EQ(made.status, 0) << made.err;
    Analysed a{nlohmann::json::parse(std::ifstream(truthFile)), SongAnalyzer::analyze(wav, std::nullopt, std::nullopt)};
    std::filesystem::remove_all(dir);
    return a;
}

std::string caseName(const ::testing::TestParamInfo<test::StyledSong>& param) {
    std::string n = param.param.name();
    std::replace(n.begin(), n.end(), '-', '_');
    return n;
}

class StyledSongQuality : public ::testing::TestWithParam<test::StyledSong> {};

TEST_P(StyledSongQuality, BeatsBarsTempoAndDropMatchTheTruth) {
    const test::StyledSong& song = GetParam();
    const auto [truth, m] = analysed(song);

    const auto beats = truth["beats"].get<std::vector<double>>(), bars = truth["bars"].get<std::vector<double>>();
    const double beatF = test::fMeasure(m.beats, beats, 0.07), barF = test::fMeasure(m.bars, bars, 0.07);
    RecordProperty("beat_f_measure", std::to_string(beatF));
    // A half or double tempo misses this by tens of beats per minute.
    EXPECT_NEAR(m.bpm, truth["bpm"].get<double>(), 0.5);
    EXPECT_GE(beatF, 0.95);
    EXPECT_GE(barF, 0.9);
    // Beats sit on the attacks, not merely near them.
    std::vector<double> offsets;
    for (double t : beats) {
        auto near = std::min_element(m.beats.begin(), m.beats.end(),
                                     [&](double a, double b) { return std::fabs(a - t) < std::fabs(b - t); });
        if (near != m.beats.end() && std::fabs(*near - t) <= 0.07) offsets.push_back(std::fabs(*near - t));
    }
    ASSERT_FALSE(offsets.empty());
    std::nth_element(offsets.begin(), offsets.begin() + static_cast<long>(offsets.size() / 2), offsets.end());
    EXPECT_LE(offsets[offsets.size() / 2], 0.02);

    // The first drop is found within a bar, and the strongest drop is a true one.
    const double bar = 240 / truth["bpm"].get<double>();
    const auto drops = truth["drops"].get<std::vector<double>>();
    ASSERT_FALSE(drops.empty());
    ASSERT_FALSE(m.drops.empty());
    bool firstFound = false;
    for (const Drop& d : m.drops) firstFound = firstFound || std::fabs(d.time - drops.front()) <= bar;
    EXPECT_TRUE(firstFound) << "no drop near " << drops.front();
    bool topTrue = false;
    for (double t : drops) topTrue = topTrue || std::fabs(m.drops.front().time - t) <= bar;
    EXPECT_TRUE(topTrue) << "the strongest drop at " << m.drops.front().time << " is no true drop";
}

INSTANTIATE_TEST_SUITE_P(Styles, StyledSongQuality, ::testing::ValuesIn(test::styledSongs()), caseName);

// Bar lines fall where the bar begins whatever the kick does: a waltz's bar is three beats, not
// four from the first; a kick that leaves the one for the and of 4 and for 3 does not pull the
// bar line onto 3.
class BarLines : public ::testing::TestWithParam<test::StyledSong> {};

TEST_P(BarLines, LandOnTheTrueDownbeats) {
    const auto [truth, m] = analysed(GetParam());
    const auto bars = truth["bars"].get<std::vector<double>>();
    EXPECT_GE(test::fMeasure(m.beats, truth["beats"].get<std::vector<double>>(), 0.07), 0.95);
    EXPECT_GE(test::fMeasure(m.bars, bars, 0.07), 0.95) << m.bars.size() << " bar lines for " << bars.size() << " bars";
}

INSTANTIATE_TEST_SUITE_P(Styles, BarLines,
                         ::testing::Values(test::StyledSong{"waltz", 96, 0, false},
                                           test::StyledSong{"waltz", 132, 2, false},
                                           test::StyledSong{"push", 92, 0, false},
                                           test::StyledSong{"push", 128, 2, true}),
                         caseName);

// A slow straight groove may be followed at twice its tempo, in eighths (a listener may count it
// either way). Its beats then have nothing a third, a half or two thirds of the way to the next,
// and must not be moved a third on as if that ringing were a swung "and".
class DoubledGroove : public ::testing::TestWithParam<test::StyledSong> {};

TEST_P(DoubledGroove, KeepsItsBeatsOnTheGroovesBeatsOrEighths) {
    const auto [truth, m] = analysed(GetParam());
    const auto beats = truth["beats"].get<std::vector<double>>();
    std::vector<double> eighths;
    for (std::size_t i = 0; i < beats.size(); ++i) {
        eighths.push_back(beats[i]);
        if (i + 1 < beats.size()) eighths.push_back((beats[i] + beats[i + 1]) / 2);
    }
    const double f = std::max(test::fMeasure(m.beats, beats, 0.07), test::fMeasure(m.beats, eighths, 0.07));
    EXPECT_GE(f, 0.95) << "at " << m.bpm << " BPM";
}

// Kicks on every beat under off-beat hats; a rock beat; a soft arpeggio in eighths before it.
INSTANTIATE_TEST_SUITE_P(Styles, DoubledGroove,
                         ::testing::Values(test::StyledSong{"house", 88, 0, false},
                                           test::StyledSong{"short-bar", 72, 0, false},
                                           test::StyledSong{"soft-intro", 88, 0, false}),
                         caseName);

// A beat is counted at the level whose beats have something between them. A one-drop's hats,
// skank and bass all fall on eighths, and its kick and rim on 3 alone: between its eighths
// nothing sounds, so the eighths are its subdivision and not its beat, however evenly they are
// struck. A slow sixteen-beat fills the eighths between its beats with kicks, bass and hats, but
// its kick and snare take turns on the beats listeners count: the backbeat says which level it is.
// A fast polka, its bass and chord taking turns under brushes in eighths, goes faster than the
// beat is first sought; it is counted at its own tempo all the same, and a slow one at its own.
class MetricalLevel : public ::testing::TestWithParam<test::StyledSong> {};

TEST_P(MetricalLevel, IsTheOneListenersCount) {
    const auto [truth, m] = analysed(GetParam());
    EXPECT_NEAR(m.bpm, truth["bpm"].get<double>(), 0.5);
    EXPECT_GE(test::fMeasure(m.beats, truth["beats"].get<std::vector<double>>(), 0.07), 0.95);
}

INSTANTIATE_TEST_SUITE_P(
    Styles, MetricalLevel,
    ::testing::Values(test::StyledSong{"one-drop", 72, 0, false}, test::StyledSong{"one-drop", 80, 2, false},
                      test::StyledSong{"one-drop", 88, 0, false}, test::StyledSong{"sixteen", 76, 0, false},
                      test::StyledSong{"sixteen", 88, 2, false}, test::StyledSong{"polka", 110, 0, false},
                      test::StyledSong{"polka", 190, 0, false}, test::StyledSong{"polka", 220, 2, false},
                      test::StyledSong{"polka", 240, 0, false}),
    caseName);

}  // namespace
}  // namespace tavo
