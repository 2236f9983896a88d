#include "platform/music/music_analyzer.h"

#include "platform/music/wav_file.h"
#include "support/run_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace tavo {
namespace {

namespace fs = std::filesystem;
using MusicAnalyzer::Result;

struct Song {
    nlohmann::json truth;
    test::Wav wav;
    Result result;
};

// Generates (once per tempo) a song with a known grid and analyses it.
const Song& song(int bpm) {
    static std::map<int, Song> songs;
    auto it = songs.find(bpm);
    if (it != songs.end()) return it->second;
    fs::path dir = fs::temp_directory_path() / ("tavo-music-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto wav = dir / ("song" + std::to_string(bpm) + ".wav");
    auto truth = dir / ("song" + std::to_string(bpm) + ".json");
    auto run = test::runProcess({TAVO_BINARY_DIR "/tests/fixtures/tavo-sample-song", wav.string(), truth.string(),
                                 "--bpm", std::to_string(bpm), "--seconds", "40"});
    EXPECT_EQ(run.status, 0) << run.err;
    Song s;
    s.truth = nlohmann::json::parse(std::ifstream(truth));
    s.wav = test::readWav(wav.string());
    s.result = MusicAnalyzer::analyze(s.wav.samples, s.wav.rate, s.wav.channels);
    fs::remove_all(dir);
    return songs.emplace(bpm, std::move(s)).first->second;
}

// Share of `found` and `truth` paired one to one within `tolerance` seconds (F-measure).
double fMeasure(const std::vector<double>& found, const std::vector<double>& truth, double tolerance) {
    if (found.empty() || truth.empty()) return 0;
    std::vector<bool> used(truth.size(), false);
    int hits = 0;
    for (double f : found)
        for (std::size_t i = 0; i < truth.size(); ++i)
            if (!used[i] && std::fabs(f - truth[i]) <= tolerance) {
                used[i] = true;
                ++hits;
                break;
            }
    double precision = static_cast<double>(hits) / static_cast<double>(found.size());
    double recall = static_cast<double>(hits) / static_cast<double>(truth.size());
    return hits ? 2 * precision * recall / (precision + recall) : 0;
}

// Mean momentary loudness (centred on its window) over [from, to).
double meanLoudness(const Result& r, double from, double to) {
    double sum = 0;
    int n = 0;
    for (const auto& v : r.loudness->momentary)
        if (v.time - 0.2 >= from && v.time - 0.2 < to && std::isfinite(v.value)) {
            sum += v.value;
            ++n;
        }
    return n ? sum / n : -INFINITY;
}

double meanActivity(const Result& r, const std::string& instrument, double from, double to) {
    double sum = 0;
    int n = 0;
    for (const auto& v : r.instrumentActivity->instruments.at(instrument))
        if (v.time >= from && v.time < to) {
            sum += v.value;
            ++n;
        }
    return n ? sum / n : 0;
}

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
    for (double bar : rhythm.bars) EXPECT_TRUE(std::count(rhythm.beats.begin(), rhythm.beats.end(), bar)) << bar;
}

TEST_P(GeneratedSong, LoudnessRisesThroughTheBuildAndJumpsAtTheDrop) {
    const Song& s = song(GetParam());
    ASSERT_TRUE(s.result.loudness);
    const double bar = 240.0 / GetParam(), drop = s.truth["drop"];
    // The build's four bars (the last beat before the drop is a silent gap).
    double previous = -INFINITY;
    for (int b = 4; b >= 1; --b) {
        double level = meanLoudness(s.result, drop - b * bar, drop - b * bar + (b == 1 ? 0.75 : 1) * bar);
        EXPECT_GT(level, previous + 0.5) << "build bar " << 5 - b;
        previous = level;
    }
    double gap = meanLoudness(s.result, s.truth["silence"][0], s.truth["silence"][1]);
    double landed = meanLoudness(s.result, drop, drop + bar);
    EXPECT_GT(landed, previous + 2);
    EXPECT_GT(landed, gap + 4);
}

TEST_P(GeneratedSong, PlacesSectionsAtTheTrueBoundaries) {
    const Song& s = song(GetParam());
    ASSERT_TRUE(s.result.structure);
    const auto& sections = s.result.structure->sections;
    const double bar = 240.0 / GetParam();
    auto truth = s.truth["sections"].get<std::vector<double>>();
    EXPECT_LE(sections.size(), truth.size() + 1);
    for (double t : truth) {
        bool near = false;
        for (const auto& sec : sections) near = near || std::fabs(sec.start - t) <= 0.5 * bar;
        EXPECT_TRUE(near) << "no section starts near " << t;
    }
    // Both lists cover the song without holes; segments split at every section start.
    for (const auto* list : {&sections, &s.result.structure->segments}) {
        ASSERT_FALSE(list->empty());
        EXPECT_EQ(list->front().start, 0);
        EXPECT_NEAR(list->back().end, s.truth["duration"].get<double>(), 0.01);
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
    double build = meanActivity(s.result, "bass", drop - 4 * bar, drop - bar);
    EXPECT_GT(meanActivity(s.result, "bass", drop, drop + 2 * bar), build + 0.2);
    // The middle of the silent beat: only tails of the build ring there.
    double mid = 0.5 * (s.truth["silence"][0].get<double>() + s.truth["silence"][1].get<double>());
    double quiet = 0.5 * (meanActivity(s.result, "drum", mid - 0.05, mid + 0.15) +
                          meanActivity(s.result, "bass", mid - 0.05, mid + 0.15));
    EXPECT_LT(quiet, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Tempos, GeneratedSong, ::testing::Values(90, 120, 140));

TEST(MusicAnalyzer, PlanarAndInterleavedSamplesGiveTheSameResult) {
    const Song& s = song(120);
    std::vector<float> left, right;
    for (std::size_t i = 0; i + 1 < s.wav.samples.size(); i += 2) {
        left.push_back(s.wav.samples[i]);
        right.push_back(s.wav.samples[i + 1]);
    }
    EXPECT_EQ(MusicAnalyzer::analyzePlanar({left, right}, s.wav.rate), s.result);
}

TEST(MusicAnalyzer, SilenceHasNoRhythmAndSilentLoudness) {
    std::vector<float> silence(48000 * 12, 0.f);
    Result r = MusicAnalyzer::analyze(silence, 48000, 1);
    EXPECT_FALSE(r.rhythm);
    ASSERT_TRUE(r.loudness);
    ASSERT_EQ(r.loudness->momentary.size(), 117u);  // 0.4 s, 0.5 s … 12.0 s
    EXPECT_DOUBLE_EQ(r.loudness->momentary.front().time, 0.4);
    for (const auto& v : r.loudness->momentary) EXPECT_TRUE(std::isinf(v.value) && v.value < 0);
    for (const auto& [name, curve] : r.instrumentActivity->instruments)
        for (const auto& v : curve) EXPECT_EQ(v.value, 0) << name;
    ASSERT_TRUE(r.structure);
    ASSERT_EQ(r.structure->sections.size(), 1u);
    EXPECT_DOUBLE_EQ(r.structure->sections[0].end, 12.0);
}

TEST(MusicAnalyzer, VeryShortSoundsStillGiveAResult) {
    for (std::size_t frames : {0u, 1u, 4000u, 22050u}) {
        std::vector<float> samples(frames);
        for (std::size_t i = 0; i < frames; ++i) samples[i] = 0.3f * std::sin(0.05f * static_cast<float>(i));
        Result r = MusicAnalyzer::analyze(samples, 44100, 1);
        EXPECT_FALSE(r.rhythm) << frames;
        EXPECT_TRUE(r.loudness) << frames;
        EXPECT_TRUE(r.instrumentActivity) << frames;
    }
}

TEST(MusicAnalyzer, RejectsUnusableInput) {
    std::vector<float> samples(4801, 0.f);
    struct Case {
        int rate, channels;
        std::size_t count;
    };
    for (Case c : {Case{0, 1, 4800}, Case{-48000, 1, 4800}, Case{1000000, 1, 4800}, Case{48000, 0, 4800},
                   Case{48000, 2, 4801}}) {
        EXPECT_THROW(MusicAnalyzer::analyze(std::span<const float>(samples).first(c.count), c.rate, c.channels),
                     MusicError)
            << c.rate << " " << c.channels << " " << c.count;
    }
    std::vector<float> a(10), b(11);
    EXPECT_THROW(MusicAnalyzer::analyzePlanar({a, b}, 48000), MusicError);
    EXPECT_THROW(MusicAnalyzer::analyzePlanar({}, 48000), MusicError);
}

}  // namespace
}  // namespace tavo
