/*
 * Checks the analyser at its entry points: samples handed over as separate channels or in pieces
 * must give exactly the result of the whole interleaved song, silence and very short sounds must
 * still give a result, and malformed input must throw MusicError. The two equality tests share one
 * generated 12 second song, which song() analyses on first use and keeps for the rest of the
 * process. The remaining tests build their samples in memory.
 */
#include "platform/music/generated_song.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace tavo {
namespace {

using MusicAnalyzer::Result;
using test::Song;
using test::song;

TEST(MusicAnalyzer, PlanarAndInterleavedSamplesGiveTheSameResult) {
    const Song& s = song(120, 12);
    // Without a rhythm the equality at the end would compare two results that lack their main part
    // and prove little.
    ASSERT_TRUE(s.result.rhythm);
    std::vector<float> left, right;
    // Takes the song as stereo, left at even and right at odd indices. The bound on i + 1 keeps
    // the second read inside the vector.
    for (std::size_t i = 0; i + 1 < s.wav.samples.size(); i += 2) {
        left.push_back(s.wav.samples[i]);
        right.push_back(s.wav.samples[i + 1]);
    }
    EXPECT_EQ(MusicAnalyzer::analyzePlanar({left, right}, s.wav.rate), s.result);
}

TEST(MusicAnalyzer, ASongHandedOnInPiecesGivesTheSameResult) {
    const Song& s = song(120, 12);
    ASSERT_TRUE(s.result.rhythm);
    const std::span<const float> all(s.wav.samples);
    // Pieces shorter than a frame's hop, longer than the spectrum's window and of whole
    // seconds, so that every frame sees some of its samples arrive late.
    const std::size_t frames[] = {1, 479, 3001, 48000, 100003};
    MusicAnalyzer::Stream stream(s.wav.rate, s.wav.channels);
    std::size_t at = 0;
    for (int i = 0; at < all.size(); ++i) {
        // The sizes count frames, so multiplying by the channels never splits a frame: 479 stereo
        // frames are 958 samples. The last piece is cut to what is left, which ends the loop
        // exactly at all.size().
        const std::size_t n = std::min(all.size() - at, frames[i % 5] * s.wav.channels);
        stream.add(all.subspan(at, n));
        at += n;
    }
    EXPECT_EQ(stream.finish(), s.result);
    // The two samples are a whole stereo frame, so it is the finished stream that must refuse
    // them.
    EXPECT_THROW(stream.add(all.first(2)), MusicError);
    EXPECT_THROW(stream.finish(), MusicError);
}

TEST(MusicAnalyzer, SilenceHasNoRhythmAndSilentLoudness) {
    std::vector<float> silence(48000 * 12, 0.f);
    Result r = MusicAnalyzer::analyze(silence, 48000, 1);
    EXPECT_FALSE(r.rhythm);
    ASSERT_TRUE(r.loudness);
    // (12.0 - 0.4) / 0.1 + 1 = 117, as the first value needs a full 0.4 s window.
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
    // Each case has one thing wrong: 4800 samples divide evenly into one or two channels, 4801 do
    // not divide into two.
    for (Case c : {Case{0, 1, 4800}, Case{-48000, 1, 4800}, Case{1000000, 1, 4800}, Case{48000, 0, 4800},
                   Case{48000, 2, 4801}}) {
        EXPECT_THROW(MusicAnalyzer::analyze(std::span<const float>(samples).first(c.count), c.rate, c.channels),
                     MusicError)
            << c.rate << " " << c.channels << " " << c.count;
    }
    MusicAnalyzer::Stream stream(48000, 2);
    // Three samples are one and a half stereo frames.
    EXPECT_THROW(stream.add(std::span<const float>(samples).first(3)), MusicError);
    EXPECT_THROW(MusicAnalyzer::Stream(48000, 0), MusicError);
    std::vector<float> a(10), b(11);
    EXPECT_THROW(MusicAnalyzer::analyzePlanar({a, b}, 48000), MusicError);
    EXPECT_THROW(MusicAnalyzer::analyzePlanar({}, 48000), MusicError);
}

}  // namespace
}  // namespace tavo
