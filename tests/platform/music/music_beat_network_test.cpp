#include "platform/music/music_beat_network.h"
#include "platform/music/spectrum_of.h"
#include "platform/music/wav_file.h"
#include "support/files.h"
#include "support/run_process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

namespace {

using namespace tavo::MusicAnalyzer::detail;

// Three steady tones and a burst of each, at one sample rate.
std::vector<float> tones(int rate) {
    std::vector<float> out(static_cast<std::size_t>(rate * 2));
    for (std::size_t i = 0; i < out.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        double v = 0;
        for (double hz : {90.0, 1000.0, 6000.0}) v += 0.2 * std::sin(2 * std::numbers::pi * hz * t);
        out[i] = static_cast<float>(t > 1 && t < 1.1 ? 2 * v : v);
    }
    return out;
}

// The input is meant to be the same whatever the song's sample rate: the spectrum's own bands
// move with the rate, so a network fed them would hear each rate as another song.
TEST(MusicBeatNetwork, HearsASoundAlikeAtAnySampleRate) {
    const auto reference = networkInput(tavo::test::spectrumOf(tones(44100), 44100));
    for (int rate : {22050, 48000, 96000}) {
        SCOPED_TRACE(rate);
        const auto other = networkInput(tavo::test::spectrumOf(tones(rate), rate));
        // A hop of a hundredth of a second is a whole number of samples at some rates only.
        ASSERT_GE(other.size() / kNetworkInputs, 200u);
        double worst = 0;
        // Levels (in 20 dB) of the bands that carry a tone, in the steady part and in the burst.
        for (int frame : {50, 105, 150})
            for (int band = 0; band < kNetworkBands; ++band) {
                const float a = reference[static_cast<std::size_t>(frame) * kNetworkInputs + band];
                const float b = other[static_cast<std::size_t>(frame) * kNetworkInputs + band];
                if (a > 1.5) worst = std::max(worst, static_cast<double>(std::fabs(a - b)));
            }
        EXPECT_LT(worst, 0.15) << "a band's level differs by more than 3 dB";
    }
}

// Mean of the activation's peak within 30 ms of each time.
double meanPeak(const std::vector<double>& a, const std::vector<double>& times) {
    double sum = 0;
    for (double t : times) {
        const int f = static_cast<int>(std::lround(t * kFps));
        double peak = 0;
        for (int g = std::max(0, f - 3); g <= std::min(static_cast<int>(a.size()) - 1, f + 3); ++g)
            peak = std::max(peak, a[static_cast<std::size_t>(g)]);
        sum += peak;
    }
    return times.empty() ? 0 : sum / static_cast<double>(times.size());
}

// The weights and the layers that run them belong together: weights written for other layers,
// or layers read in another order, give an activation that no longer finds the beat.
TEST(MusicBeatNetwork, BelievesInTheBeatsOfASongAndNotInTheNoiseBeforeIt) {
    tavo::test::TempFolder dir("tavo-beat-network");
    const auto wav = dir.file("song.wav"), truth = dir.file("song.json");
    const auto made = tavo::test::runProcess({TAVO_BINARY_DIR "/tests/fixtures/tavo-sample-song", wav, truth, "--style",
                                              "pop", "--bpm", "112", "--lead", "4", "--lead-noise", "--seconds", "24"});
    ASSERT_EQ(made.status, 0) << made.err;
    const auto song = tavo::test::readWav(wav);
    const auto a = beatActivation(tavo::test::spectrumOf(tavo::test::monoOf(song.samples, song.channels), song.rate));
    const auto t = nlohmann::json::parse(std::ifstream(truth));
    std::vector<double> beats, ands;
    for (const auto& b : t["beats"]) {
        beats.push_back(b.get<double>());
        ands.push_back(b.get<double>() + 30.0 / 112);
    }
    const double onBeats = meanPeak(a, beats), onAnds = meanPeak(a, ands);
    std::vector<double> inNoise;
    for (double s = 0.5; s < 3.5; s += 0.05) inNoise.push_back(s);
    EXPECT_GT(onBeats, 0.6);
    EXPECT_LT(onAnds, 0.75 * onBeats);
    EXPECT_LT(meanPeak(a, inNoise), 0.3);
}

}  // namespace
