// Generated songs with a known grid, analysed once per tempo and length, and the measures the
// tests judge the analysis by.
#pragma once

#include "platform/music/music_analyzer.h"
#include "platform/music/wav_file.h"
#include "support/run_process.h"
#include "support/styled_songs.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace tavo::test {

using MusicAnalyzer::Result;

struct Song {
    nlohmann::json truth;
    Wav wav;
    Result result;
};

// Generates (once per tempo and length) a song with a known grid and analyses it.
inline const Song& song(int bpm, int seconds = 40) {
    static std::map<std::pair<int, int>, Song> songs;
    auto it = songs.find({bpm, seconds});
    if (it != songs.end()) return it->second;
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("tavo-music-test-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto wav = dir / ("song" + std::to_string(bpm) + ".wav");
    auto truth = dir / ("song" + std::to_string(bpm) + ".json");
    auto run = runProcess({TAVO_BINARY_DIR "/tests/fixtures/tavo-sample-song", wav.string(), truth.string(), "--bpm",
                           std::to_string(bpm), "--seconds", std::to_string(seconds)});
    EXPECT_EQ(run.status, 0) << run.err;
    Song s;
    s.truth = nlohmann::json::parse(std::ifstream(truth));
    s.wav = readWav(wav.string());
    s.result = MusicAnalyzer::analyze(s.wav.samples, s.wav.rate, s.wav.channels);
    fs::remove_all(dir);
    return songs.emplace(std::pair{bpm, seconds}, std::move(s)).first->second;
}

// Mean momentary loudness (centred on its window) over [from, to).
inline double meanLoudness(const Result& r, double from, double to) {
    double sum = 0;
    int n = 0;
    for (const auto& v : r.loudness->momentary)
        if (v.time - 0.2 >= from && v.time - 0.2 < to && std::isfinite(v.value)) {
            sum += v.value;
            ++n;
        }
    return n ? sum / n : -INFINITY;
}

inline double meanActivity(const Result& r, const std::string& instrument, double from, double to) {
    double sum = 0;
    int n = 0;
    for (const auto& v : r.instrumentActivity->instruments.at(instrument))
        if (v.time >= from && v.time < to) {
            sum += v.value;
            ++n;
        }
    return n ? sum / n : 0;
}

}  // namespace tavo::test
